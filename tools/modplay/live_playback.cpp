// The main thread while playing aloud: keys become requests to the audio
// device (a seek, pause, the next or previous file), and the status line shows
// what the audio thread played last, fitted to the terminal's width.
#include "live_playback.h"

#include <SDL.h>

#include <cstdio>
#include <optional>

#include "player.h"
#include "status_line.h"
#include "terminal.h"

struct LivePlayer::Parts {
  AudioDevice device;
  std::optional<Terminal> terminal;
};

LivePlayer::LivePlayer() : parts_(new Parts) {}
LivePlayer::~LivePlayer() = default;

bool LivePlayer::Open() {
  if (!parts_->device.Open()) return false;
  parts_->terminal.emplace();
  return true;
}

namespace {

std::string Status(const LiveTrack& track, const AudioDevice& device, bool paused, int columns) {
  const PlayerState& p = g_PlayerState;  // the module's fixed fields only
  const PlayingState now = device.Playing();
  const TrackSettings& s = track.settings;
  StatusFields f;
  f.title = track.title;
  f.track = track.index;
  f.trackCount = track.count;
  f.song = track.song;
  f.songCount = track.songCount;
  f.position = now.position;
  f.songLength = p.songLength;
  f.pattern = p.orders[now.position & 0x7F];
  f.row = now.row;
  f.speed = now.speed;
  f.tempo = now.tempo;
  f.nowFrames = now.songFrame;
  f.totalFrames = s.scan != nullptr ? s.scan->endFrame : 0;
  if (s.limitFrames >= 0 && (f.totalFrames <= 0 || s.limitFrames < f.totalFrames)) f.totalFrames = s.limitFrames;
  f.paused = paused;
  return FormatStatusLine(f, columns);
}

}  // namespace

LiveOutcome LivePlayer::Play(const LiveTrack& track) {
  AudioDevice& device = parts_->device;
  Terminal& terminal = *parts_->terminal;
  const uint64_t deliveredBefore = device.delivered();
  const uint64_t underrunsBefore = device.underruns();
  device.Start(track.settings);

  std::optional<LiveOutcome> outcome;
  bool paused = false;
  uint32_t lastStatus = 0;
  bool forceStatus = true;
  int lastColumns = terminal.columns();
  while (!outcome && !device.ended()) {
    if (terminal.interrupted()) {
      outcome = LiveOutcome::kInterrupted;
      break;
    }
    if (terminal.FollowJobControl()) forceStatus = true;
    for (Key key : terminal.ReadKeys()) {
      if (key == Key::kQuit) outcome = LiveOutcome::kQuit;
      if (key == Key::kNextSong && track.song + 1 < track.songCount) outcome = LiveOutcome::kNextSong;
      if (key == Key::kPreviousSong && track.song > 0) outcome = LiveOutcome::kPreviousSong;
      if (key == Key::kNextFile) outcome = LiveOutcome::kNextFile;
      if (key == Key::kPreviousFile) outcome = LiveOutcome::kPreviousFile;
      if (key == Key::kPause) {
        paused = !paused;
        device.SetPaused(paused);
      }
      // From the last position asked for, until the audio thread has taken it.
      // Right on the song's last position ends the pass there.
      const int32_t here = device.SeekBase();
      if (key == Key::kPreviousPosition && here > 0) device.Seek(here - 1);
      if (key == Key::kNextPosition && here < g_PlayerState.songLength) device.Seek(here + 1);
    }
    const uint32_t now = SDL_GetTicks();
    const int columns = terminal.columns();
    if (terminal.showsStatus() && (forceStatus || now - lastStatus >= 100 || columns != lastColumns)) {
      forceStatus = false;
      terminal.ShowStatus(Status(track, device, paused, columns));
      lastStatus = now;
      lastColumns = columns;
    }
    terminal.Wait();
  }
  if (!outcome) {
    // The last block is in the device's buffer: let it play out.
    device.Drain();
    outcome = LiveOutcome::kEnded;
  }
  device.Stop();
  if (paused) device.SetPaused(false);
  if (terminal.showsStatus()) {
    terminal.ShowStatus(Status(track, device, paused, terminal.columns()));
    terminal.EndStatus();
  }
  const uint64_t played = device.delivered() - deliveredBefore;
  const uint64_t underruns = device.underruns() - underrunsBefore;
  std::printf("played: %.3f s, %llu underrun%s (longest callback %.2f ms)\n", static_cast<double>(played) / kOutputRate,
              static_cast<unsigned long long>(underruns), underruns == 1 ? "" : "s", device.longestCallbackMs());
  if (track.settings.shaping != nullptr && track.settings.shaping->Active())
    std::printf("%s\n", track.settings.shaping->Report().c_str());
  std::fflush(stdout);
  return *outcome;
}
