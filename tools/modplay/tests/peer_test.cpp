// brimora-modplay's classic way against the module players libxmp and (where
// installed) libopenmpt, through their C interfaces: on the real modules that
// Debian's game data packages carry (tecnoballz-data, freedroid-data,
// circuslinux-data, gemdropx; the suite's install-deps.sh brings them, and
// BRIMORA_PEER_MODULES may name more folders, separated by colons), and on
// modules built here in the layouts and timings those packages lack (FLT8,
// M.K. on 8 channels, 6CHN, 15 samples, Noisetracker's mark). For each: the
// rows of --classic --timeline equal libxmp's row for row, each within one
// tick of libxmp's time, where the tool times the module as libxmp does; the
// classic duration of --check within 0.05 s of one peer's; the songs --info
// lists where libopenmpt finds them.
#include <gtest/gtest.h>
#include <xmp.h>
#if BRIMORA_HAVE_LIBOPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "module_builder.h"
#include "tool_run.h"

namespace fs = std::filesystem;
using brimora::testing::ReadWholeFile;
using brimora::testing::RunInFolder;
using brimora::testing::ScratchFolder;
using brimora::testing::ShellQuote;

namespace {

const char* const kModuleFolders[] = {"/usr/share/games/tecnoballz/musics", "/usr/share/games/freedroid/sound",
                                      "/usr/share/games/circuslinux/data/music", "/usr/share/games/gemdropx/sounds"};

std::vector<fs::path> InstalledModules() {
  std::vector<std::string> folders(std::begin(kModuleFolders), std::end(kModuleFolders));
  if (const char* more = std::getenv("BRIMORA_PEER_MODULES")) {
    std::istringstream list(more);
    for (std::string folder; std::getline(list, folder, ':');)
      if (!folder.empty()) folders.push_back(folder);
  }
  std::vector<fs::path> modules;
  for (const std::string& folder : folders) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.path().extension() == ".mod") modules.push_back(entry.path());
  }
  std::sort(modules.begin(), modules.end());
  return modules;
}

struct RowStart {
  int position, row;
  double ms;      // when the row starts
  double tickMs;  // how long a tick lasts there
};

struct XmpPlay {
  std::vector<RowStart> rows;
  double durationMs = 0.0;  // libxmp's own estimate of the first song
  double playedMs = 0.0;    // and how long it plays it: the estimate counts whole milliseconds a tick
};

// libxmp's rows, its own playing position counted from the lengths of the
// ticks it plays (its module time is rebased at jumps).
XmpPlay PlayWithXmp(const fs::path& module) {
  XmpPlay play;
  xmp_context context = xmp_create_context();
  if (xmp_load_module(context, const_cast<char*>(module.c_str())) != 0) {
    xmp_free_context(context);
    return play;
  }
  xmp_module_info info;
  xmp_get_module_info(context, &info);
  play.durationMs = info.num_sequences > 0 ? info.seq_data[0].duration : 0;
  xmp_start_player(context, 44100, 0);
  xmp_frame_info frame;
  double us = 0.0;
  int lastPosition = -1, lastRow = -1, lastFrame = -1;
  while (xmp_play_frame(context) == 0) {
    xmp_get_frame_info(context, &frame);
    if (frame.loop_count > 0) break;
    if (frame.frame == 0 && (frame.pos != lastPosition || frame.row != lastRow || lastFrame != 0))
      play.rows.push_back(RowStart{frame.pos, frame.row, us / 1000.0, frame.frame_time / 1000.0});
    lastPosition = frame.pos;
    lastRow = frame.row;
    lastFrame = frame.frame;
    us += frame.frame_time;
  }
  play.playedMs = us / 1000.0;
  xmp_end_player(context);
  xmp_release_module(context);
  xmp_free_context(context);
  return play;
}

struct MptSongs {
  bool loaded = false;
  std::vector<int> starts;  // the order position each song starts at
  double seconds = 0.0;     // the first song's duration
};

MptSongs SongsOfLibopenmpt(const fs::path& module) {
  MptSongs songs;
#if BRIMORA_HAVE_LIBOPENMPT
  const std::string bytes = ReadWholeFile(module);
  openmpt_module* mpt = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (mpt == nullptr) return songs;
  songs.loaded = true;
  for (int s = 0; s < openmpt_module_get_num_subsongs(mpt); ++s) {
    openmpt_module_select_subsong(mpt, s);
    songs.starts.push_back(openmpt_module_get_current_order(mpt));
  }
  openmpt_module_select_subsong(mpt, 0);
  songs.seconds = openmpt_module_get_duration_seconds(mpt);
  openmpt_module_destroy(mpt);
#else
  (void)module;
#endif
  return songs;
}

// The rows of the tool's timeline: the lines of ticks 0, and each row's tick.
std::vector<RowStart> TimelineRows(const std::string& timeline) {
  std::vector<RowStart> rows;
  std::istringstream in(timeline);
  std::string header;
  std::getline(in, header);
  long long frame;
  int position, row, tick, speed, tempo;
  long long lastFrame = -1;
  while (in >> frame >> position >> row >> tick >> speed >> tempo) {
    if (!rows.empty() && rows.back().tickMs < 0) rows.back().tickMs = (frame - lastFrame) * 1000.0 / 44100.0;
    if (tick == 0) rows.push_back(RowStart{position, row, frame * 1000.0 / 44100.0, -1.0});
    lastFrame = frame;
  }
  return rows;
}

double FieldSeconds(const std::string& report, const std::string& label) {
  const size_t at = report.find(label);
  return at == std::string::npos ? -1.0 : std::atof(report.c_str() + at + label.size());
}

std::vector<int> ListedSongs(const std::string& info) {
  std::vector<int> songs;
  std::istringstream in(info);
  for (std::string line; std::getline(in, line);) {
    int song, position;
    if (std::sscanf(line.c_str(), "  song %d: from position %d", &song, &position) == 2) songs.push_back(position);
  }
  if (songs.empty()) songs.push_back(0);
  return songs;
}

// The first place where the tool's rows part from libxmp's, or "".
std::string RowsApart(const std::vector<RowStart>& mine, const std::vector<RowStart>& theirs) {
  for (size_t i = 0; i < std::min(mine.size(), theirs.size()); ++i) {
    const RowStart& m = mine[i];
    const RowStart& t = theirs[i];
    std::ostringstream at;
    at << "row start " << i << ": the tool " << m.position << "/" << m.row << " at " << m.ms << " ms, libxmp "
       << t.position << "/" << t.row << " at " << t.ms << " ms";
    if (m.position != t.position || m.row != t.row) return at.str();
    if (std::abs(m.ms - t.ms) >= t.tickMs) return at.str() + " (more than a tick apart)";
  }
  if (mine.size() != theirs.size())
    return "the tool plays " + std::to_string(mine.size()) + " rows, libxmp " + std::to_string(theirs.size());
  return "";
}

// One module against the peers: the rows of `timelineArgs` (the classic way
// as libxmp times it) row for row, the classic duration of --check within
// 0.05 s of a peer's, and the songs --info lists. Prints the figures.
void CompareWithPeers(const fs::path& module, const fs::path& scratch, const std::string& timelineArgs) {
  SCOPED_TRACE(module.string());
  const std::string tool = ShellQuote(BRIMORA_MODPLAY);
  const std::string file = ShellQuote(module.string());
  const auto check = RunInFolder(scratch, tool + " --check " + file);
  ASSERT_NE(check.status, 1) << check.output;
  ASSERT_EQ(RunInFolder(scratch, tool + " --classic " + timelineArgs + " -o /dev/null --force --timeline t.tsv " + file)
                .status,
            0);
  const std::vector<RowStart> mine = TimelineRows(ReadWholeFile(scratch / "t.tsv"));
  const XmpPlay xmp = PlayWithXmp(module);
  ASSERT_FALSE(xmp.rows.empty());
  const std::string apart = RowsApart(mine, xmp.rows);
  EXPECT_EQ(apart, "");

  const double classic = FieldSeconds(check.output, "classic plays:");
  const MptSongs mpt = SongsOfLibopenmpt(module);
  double best = std::min(std::abs(classic - xmp.durationMs / 1000.0), std::abs(classic - xmp.playedMs / 1000.0));
  std::string peers = "libxmp " + std::to_string(xmp.durationMs / 1000.0) + " (plays " +
                      std::to_string(xmp.playedMs / 1000.0) + ")";
  const auto info = RunInFolder(scratch, tool + " --classic --info " + file);
  ASSERT_EQ(info.status, 0) << info.output;
  const std::vector<int> songs = ListedSongs(info.output);
  if (mpt.loaded) {
    best = std::min(best, std::abs(classic - mpt.seconds));
    peers += ", libopenmpt " + std::to_string(mpt.seconds);
    EXPECT_EQ(songs, mpt.starts);
  }
  EXPECT_LE(best, 0.05) << "classic " << classic << " s; " << peers;
  std::printf("%s: classic %.3f s; %s; %zu rows%s; %zu song(s)\n", module.filename().c_str(), classic, peers.c_str(),
              mine.size(), apart.empty() ? " alike" : " APART", songs.size());
}

// Modules in the layouts and timings the data packages lack. Each plays a
// few positions with a note, a speed, tempos, a break and a jump, placed
// where a misread layout would move them.
struct BuiltCase {
  const char* name;
  const char* tag;
  int headers, channels, restart;
  bool flt8;                 // patterns stored as pairs of 4-channel ones
  const char* timelineArgs;  // how libxmp times it
};

std::vector<uint8_t> BuildModule(const BuiltCase& c) {
  TestModule m;
  m.tag = c.tag;
  m.headerCount = c.headers;
  m.channels = c.flt8 ? 4 : c.channels;
  m.restart = c.restart;
  m.songLength = 3;
  // FLT8: the pairs (0, 1) and (2, 3), the order list naming the first.
  m.orders = c.flt8 ? std::vector<int>{0, 2, 0, 3} : std::vector<int>{0, 1, 0};
  m.samples[1] = ConstantSample(3000, 40, 64, 1000, 2000);  // at volume 64, as Mod's Grave keeps every sample
  // The last channel of position 0 (FLT8: channel 4 of the pair's second
  // pattern), and the pattern of position 1.
  const int lastPattern = c.flt8 ? 1 : 0, lastChannel = c.flt8 ? 3 : c.channels - 1;
  const int position1 = c.flt8 ? 2 : 1;
  m.Cell(0, 0, 0, 1, 428, 0xF, 0x04);
  m.Cell(lastPattern, 2, lastChannel, 1, 339, 0xF, 0x50);  // a tempo, or a speed
  m.Cell(lastPattern, 9, lastChannel, 0, 0, 0xD, 0x20);
  m.Cell(position1, 5, 1, 1, 254, 0xF, 0x9C);
  m.Cell(position1, 30, 2, 0, 0, 0xB, 0x02);
  return m.Build();
}

}  // namespace

TEST(ModplayPeers, TheClassicWayPlaysRealModulesRowForRowAsLibxmpAndAsLongAsThePeers) {
  const std::vector<fs::path> modules = InstalledModules();
  if (modules.empty()) GTEST_SKIP() << "no module of the game data packages is installed";
  ScratchFolder scratch("modplay_peer_test");
  size_t compared = 0;
  for (const fs::path& module : modules) {
    // Only the files the tool reads (a tecnoballz file named .mod is an XM).
    if (RunInFolder(scratch.path(), ShellQuote(BRIMORA_MODPLAY) + " --info " + ShellQuote(module.string())).status ==
        1)
      continue;
    ++compared;
    CompareWithPeers(module, scratch.path(), "");
  }
  if (compared == 0) GTEST_SKIP() << "none of the installed modules is of a layout the tool reads";
}

TEST(ModplayPeers, LayoutsAndTimingsBuiltHerePlayAsThePeersPlayThem) {
  const BuiltCase cases[] = {
      {"FLT8, pairs of 4-channel patterns", "FLT8", 31, 8, 127, true, ""},
      {"M.K. on 8 channels (restart byte 0, sized for 8)", "M.K.", 31, 8, 0, false, ""},
      {"6CHN", "6CHN", 31, 6, 127, false, ""},
      {"8CHN", "8CHN", 31, 8, 127, false, ""},
      // Timed by the vertical blank by both peers: the tool's own choice.
      {"15 samples", "", 15, 4, 120, false, ""},
      // libxmp times it by the vertical blank, libopenmpt (and the tool) by
      // the tempo: the rows against libxmp's with --vblank, the duration
      // against libopenmpt's.
      {"Noisetracker's restart byte", "M.K.", 31, 4, 120, false, "--vblank"},
  };
  ScratchFolder scratch("modplay_peer_built");
  for (const BuiltCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path module = scratch.path() / (std::string("built-") + std::to_string(&c - cases) + ".mod");
    const std::vector<uint8_t> bytes = BuildModule(c);
    std::ofstream(module, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
    CompareWithPeers(module, scratch.path(), c.timelineArgs);
  }
}
