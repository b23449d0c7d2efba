// libFuzzer target: the classic flow on any admitted file, whatever loops its
// jumps, breaks, pattern loops and delays build: the songs it holds are found,
// each followed to its end or a limit, then a few seconds are rendered with
// tempo and with vertical-blank timing. Nothing may crash, hang or read out of
// bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "classic_flow.h"
#include "module_judge.h"
#include "module_layout.h"
#include "playback.h"
#include "player.h"
#include "song_end.h"

namespace {

constexpr int64_t kLimitFrames = 480 * 400;  // about 4.4 s per song
int16_t g_Block[kBlockSamples];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<unsigned char> file(data, data + size);
  if (JudgeModuleImage(file.data(), file.size())) return 0;
  const PreparedModule prepared = PrepareModule(file, PlayStyle::kClassic);
  std::string message;
  if (!LoadModuleImage(prepared.image.data(), prepared.image.size(), &message)) return 0;
  ClassicPrepare(prepared.image);
  const std::vector<SongStart> songs = FindSongs(kLimitFrames);
  for (const bool vblank : {false, true}) {
    PlaybackOptions options;
    options.style = PlayStyle::kClassic;
    options.vblank = vblank;
    Playback playback(options);
    for (const SongStart& song : songs) ScanSong(playback, song, 2, kLimitFrames);
    playback.Start(songs.empty() ? 0 : songs.back().position);
    for (int b = 0; b < 100; ++b) {
      playback.Block(g_Block, nullptr, nullptr);
      if (b == 50) playback.Seek(static_cast<int32_t>(size % 128), nullptr);
    }
  }
  ReleaseModule();
  return 0;
}
