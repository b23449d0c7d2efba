// Renders 60 s of a module through our player and through libxmp (nearest-
// neighbour interpolation, no filter), both to 44,100 Hz 16-bit stereo in
// blocks of 480 frames, and reports seconds of audio per CPU second for each
// and their ratio. The module is the carried one, or the file named by the
// environment variable BRIMORA_BENCH_MODULE.
#include <benchmark/benchmark.h>
#include <xmp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "player.h"

extern const unsigned char g_CarriedModule[];
extern const unsigned long g_CarriedModuleSize;

namespace {

constexpr int kSeconds = 60;
constexpr int kBlocks = kSeconds * 44100 / 480 + 1;  // 5513 blocks: just over 60 s

std::vector<unsigned char> g_Image;

void LoadImageOnce() {
  if (!g_Image.empty()) return;
  if (const char* path = std::getenv("BRIMORA_BENCH_MODULE")) {
    std::ifstream in(path, std::ios::binary);
    g_Image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (g_Image.empty()) {
      std::fprintf(stderr, "cannot read %s\n", path);
      std::exit(1);
    }
  } else {
    g_Image.assign(g_CarriedModule, g_CarriedModule + g_CarriedModuleSize);
  }
}

void SetRate(benchmark::State& state) {
  state.counters["audio_s_per_cpu_s"] =
      benchmark::Counter(static_cast<double>(kBlocks) * 480.0 / 44100.0 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_Brimora(benchmark::State& state) {
  LoadImageOnce();
  std::string message;
  if (!LoadModuleImage(g_Image.data(), g_Image.size(), &message)) {
    state.SkipWithError(message.c_str());
    return;
  }
  int16_t out[960];
  for (auto _ : state) {
    g_PlayerState.playing = 0;
    StartPlayer();
    for (int b = 0; b < kBlocks; ++b) {
      FillAudioBlock(out);
      benchmark::DoNotOptimize(out);
    }
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

void BM_Libxmp(benchmark::State& state) {
  LoadImageOnce();
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, g_Image.data(), static_cast<long>(g_Image.size())) != 0) {
    state.SkipWithError("libxmp cannot load the module");
    xmp_free_context(ctx);
    return;
  }
  int16_t out[960];
  for (auto _ : state) {
    xmp_start_player(ctx, 44100, 0);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
    xmp_set_player(ctx, XMP_PLAYER_DSP, 0);
    for (int b = 0; b < kBlocks; ++b) {
      xmp_play_buffer(ctx, out, sizeof out, 0);
      benchmark::DoNotOptimize(out);
    }
    benchmark::ClobberMemory();
    xmp_end_player(ctx);
  }
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  SetRate(state);
}

BENCHMARK(BM_Brimora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxmp)->Unit(benchmark::kMillisecond);

// Console output as usual, plus the CPU time per iteration of each run, so the
// ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the median decides; otherwise the one run.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        median_[name] = run.GetAdjustedCPUTime();
      } else if (run.run_type == Run::RT_Iteration) {
        cpu_[name] = run.GetAdjustedCPUTime();
      }
    }
    for (const auto& [name, time] : median_) cpu_[name] = time;
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& cpu() const { return cpu_; }

 private:
  std::map<std::string, double> cpu_;
  std::map<std::string, double> median_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& cpu = reporter.cpu();
  const auto ours = cpu.find("BM_Brimora"), theirs = cpu.find("BM_Libxmp");
  if (ours != cpu.end() && theirs != cpu.end() && ours->second > 0.0) {
    const double audio = static_cast<double>(kBlocks) * 480.0 / 44100.0;
    // Times are per iteration in milliseconds.
    std::printf("audio seconds per CPU second: brimora %.1f, libxmp %.1f, ratio %.2fx (goal: at least 3x)\n",
                audio / (ours->second / 1000.0), audio / (theirs->second / 1000.0), theirs->second / ours->second);
  }
  benchmark::Shutdown();
  return 0;
}
