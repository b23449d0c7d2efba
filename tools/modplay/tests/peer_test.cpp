// brimora-modplay's classic way against the module players libxmp and (where
// installed) libopenmpt, through their C interfaces, on the real modules that
// Debian's game data packages carry (tecnoballz-data, freedroid-data; the
// suite's install-deps.sh brings them): the rows of --classic --timeline equal
// libxmp's row for row, each within one tick of libxmp's time; the classic
// duration of --check within 0.05 s of one peer's; the songs --info lists where
// libopenmpt finds them.
#include <gtest/gtest.h>
#include <xmp.h>
#if BRIMORA_HAVE_LIBOPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tool_run.h"

namespace fs = std::filesystem;
using brimora::testing::ReadWholeFile;
using brimora::testing::RunInFolder;
using brimora::testing::ScratchFolder;
using brimora::testing::ShellQuote;

namespace {

const char* const kModuleFolders[] = {"/usr/share/games/tecnoballz/musics", "/usr/share/games/freedroid/sound"};

std::vector<fs::path> InstalledModules() {
  std::vector<fs::path> modules;
  for (const char* folder : kModuleFolders) {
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

// libxmp's rows, its own playing position counted from the lengths of the
// ticks it plays (its module time is rebased at jumps).
std::vector<RowStart> XmpRows(const fs::path& module, double* durationMs) {
  std::vector<RowStart> rows;
  xmp_context context = xmp_create_context();
  if (xmp_load_module(context, const_cast<char*>(module.c_str())) != 0) {
    xmp_free_context(context);
    return rows;
  }
  xmp_module_info info;
  xmp_get_module_info(context, &info);
  *durationMs = info.num_sequences > 0 ? info.seq_data[0].duration : 0;
  xmp_start_player(context, 44100, 0);
  xmp_frame_info frame;
  double us = 0.0;
  int lastPosition = -1, lastRow = -1, lastFrame = -1;
  while (xmp_play_frame(context) == 0) {
    xmp_get_frame_info(context, &frame);
    if (frame.loop_count > 0) break;
    if (frame.frame == 0 && (frame.pos != lastPosition || frame.row != lastRow || lastFrame != 0))
      rows.push_back(RowStart{frame.pos, frame.row, us / 1000.0, 2500.0 / frame.bpm});
    lastPosition = frame.pos;
    lastRow = frame.row;
    lastFrame = frame.frame;
    us += frame.frame_time;
  }
  xmp_end_player(context);
  xmp_release_module(context);
  xmp_free_context(context);
  return rows;
}

// The rows of the tool's timeline: the lines of ticks 0.
std::vector<RowStart> TimelineRows(const std::string& timeline) {
  std::vector<RowStart> rows;
  std::istringstream in(timeline);
  std::string header;
  std::getline(in, header);
  long long frame;
  int position, row, tick, speed, tempo;
  while (in >> frame >> position >> row >> tick >> speed >> tempo)
    if (tick == 0) rows.push_back(RowStart{position, row, frame * 1000.0 / 44100.0, 2500.0 / tempo});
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

}  // namespace

TEST(ModplayPeers, TheClassicWayPlaysRealModulesRowForRowAsLibxmpAndAsLongAsThePeers) {
  const std::vector<fs::path> modules = InstalledModules();
  if (modules.empty()) GTEST_SKIP() << "no module of tecnoballz-data or freedroid-data is installed";
  ScratchFolder scratch("modplay_peer_test");
  size_t compared = 0;
  for (const fs::path& module : modules) {
    SCOPED_TRACE(module.string());
    const std::string tool = ShellQuote(BRIMORA_MODPLAY);
    const std::string file = ShellQuote(module.string());
    // Only the files the tool reads (a tecnoballz file named .mod is an XM).
    const auto check = RunInFolder(scratch.path(), tool + " --check " + file);
    if (check.status == 1) continue;
    ++compared;
    ASSERT_EQ(RunInFolder(scratch.path(), tool + " --classic -o /dev/null --force --timeline t.tsv " + file).status,
              0);
    const std::vector<RowStart> mine = TimelineRows(ReadWholeFile(scratch.path() / "t.tsv"));
    double xmpMs = 0.0;
    const std::vector<RowStart> theirs = XmpRows(module, &xmpMs);
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(mine.size(), theirs.size());
    for (size_t i = 0; i < std::min(mine.size(), theirs.size()); ++i) {
      ASSERT_EQ(mine[i].position, theirs[i].position) << "row start " << i;
      ASSERT_EQ(mine[i].row, theirs[i].row) << "row start " << i;
      ASSERT_LT(std::abs(mine[i].ms - theirs[i].ms), theirs[i].tickMs) << "row start " << i;
    }

    const double classic = FieldSeconds(check.output, "classic plays:");
    double best = std::abs(classic - xmpMs / 1000.0);
    std::string peers = "libxmp " + std::to_string(xmpMs / 1000.0);
    const auto info = RunInFolder(scratch.path(), tool + " --classic --info " + file);
    ASSERT_EQ(info.status, 0) << info.output;
    std::vector<int> songs = ListedSongs(info.output);
#if BRIMORA_HAVE_LIBOPENMPT
    const std::string bytes = ReadWholeFile(module);
    openmpt_module* mpt = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mpt, nullptr);
    std::vector<int> mptSongs;
    for (int s = 0; s < openmpt_module_get_num_subsongs(mpt); ++s) {
      openmpt_module_select_subsong(mpt, s);
      mptSongs.push_back(openmpt_module_get_current_order(mpt));
    }
    openmpt_module_select_subsong(mpt, 0);
    const double mptSeconds = openmpt_module_get_duration_seconds(mpt);
    openmpt_module_destroy(mpt);
    best = std::min(best, std::abs(classic - mptSeconds));
    peers += ", libopenmpt " + std::to_string(mptSeconds);
    EXPECT_EQ(songs, mptSongs);
#endif
    EXPECT_LE(best, 0.05) << "classic " << classic << " s; " << peers;
    std::printf("%s: classic %.3f s; %s; %zu rows alike; %zu song(s)\n", module.filename().c_str(), classic,
                peers.c_str(), mine.size(), songs.size());
  }
  if (compared == 0) GTEST_SKIP() << "none of the installed modules is of a layout the tool reads";
}
