// Renders 60 s of a module through our player and through libxmp (nearest-
// neighbour interpolation, no filter), both to the player's output (player.h:
// kOutputRate, 16-bit stereo, blocks of kBlockFrames frames), and reports
// seconds of audio per CPU second for each and their ratio, module by module,
// against the target ratio kTargetRatio. The modules: the carried tune, two
// built here (4 and 8 channels, every channel playing a looped sample all the
// time, with arpeggio, slides, vibrato, tremolo, portamento and volume
// slides), and the file named by the environment variable BRIMORA_BENCH_MODULE
// if set.
#include <benchmark/benchmark.h>
#include <xmp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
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
// How many times faster than libxmp the player is to render the same audio.
constexpr double kTargetRatio = 3.0;
constexpr int kBlocks = kSeconds * kOutputRate / kBlockFrames + 1;  // 5513 blocks: just over 60 s

struct BenchModule {
  std::string name;
  std::vector<unsigned char> image;
};
std::vector<BenchModule> g_Modules;

void Put16(std::vector<unsigned char>& out, int v) {
  out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
  out.push_back(static_cast<unsigned char>(v & 0xFF));
}

// A busy module of `channels` channels: four looped samples, a note on every
// channel every two rows with one of the usual effects, 8 patterns.
std::vector<unsigned char> BusyModule(int channels) {
  static const int kPeriods[] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                 428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226};
  static const int kEffects[][2] = {{0x0, 0x37}, {0x4, 0x46}, {0xA, 0x02}, {0x7, 0x34}, {0x1, 0x02},
                                    {0x2, 0x02}, {0x3, 0x08}, {0x6, 0x10}, {0xC, 0x30}, {0x0, 0x00}};
  const int sampleBytes[] = {4000, 2400, 9000, 1600};
  std::vector<unsigned char> out(20, 0);
  std::memcpy(out.data(), "bench", 5);
  for (int s = 0; s < 31; ++s) {
    out.insert(out.end(), 22, 0);
    const int bytes = s < 4 ? sampleBytes[s] : 0;
    Put16(out, bytes / 2);
    out.push_back(0);                          // finetune
    out.push_back(s < 4 ? 48 : 0);             // volume
    Put16(out, s < 4 ? bytes / 4 : 0);         // loop start (words): half way
    Put16(out, s < 4 ? bytes / 4 : 1);         // loop length (words): to the end
  }
  const int patterns = 8;
  out.push_back(patterns);
  out.push_back(0);
  for (int i = 0; i < 128; ++i) out.push_back(static_cast<unsigned char>(i < patterns ? i : 0));
  const char* tag = channels == 8 ? "8CHN" : "M.K.";
  out.insert(out.end(), tag, tag + 4);
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int p = 0; p < patterns; ++p) {
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < channels; ++c) {
        const bool note = (r + c) % 2 == 0;
        const int sample = note ? 1 + static_cast<int>(next() % 4) : 0;
        const int period = note ? kPeriods[next() % 24] : 0;
        const int* effect = kEffects[next() % 10];
        out.push_back(static_cast<unsigned char>((sample & 0xF0) | (period >> 8)));
        out.push_back(static_cast<unsigned char>(period & 0xFF));
        out.push_back(static_cast<unsigned char>(((sample & 0x0F) << 4) | effect[0]));
        out.push_back(static_cast<unsigned char>(effect[1]));
      }
    }
  }
  for (int s = 0; s < 4; ++s) {
    for (int i = 0; i < sampleBytes[s]; ++i) {
      // A few partials, so that the samples are not silent or constant.
      const double t = static_cast<double>(i) / 32.0 * (s + 1);
      out.push_back(static_cast<unsigned char>(static_cast<int>(100.0 * std::sin(t) + 20.0 * std::sin(3.1 * t))));
    }
  }
  return out;
}

void LoadModules() {
  g_Modules.push_back({"carried", std::vector<unsigned char>(g_CarriedModule, g_CarriedModule + g_CarriedModuleSize)});
  g_Modules.push_back({"busy4", BusyModule(4)});
  g_Modules.push_back({"busy8", BusyModule(8)});
  if (const char* path = std::getenv("BRIMORA_BENCH_MODULE")) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (image.empty()) {
      std::fprintf(stderr, "cannot read %s\n", path);
      std::exit(1);
    }
    g_Modules.push_back({"file", image});
  }
}

void SetRate(benchmark::State& state) {
  state.counters["audio_s_per_cpu_s"] =
      benchmark::Counter(static_cast<double>(kBlocks) * kBlockFrames / kOutputRate *
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_Brimora(benchmark::State& state, const std::vector<unsigned char>* image) {
  std::string message;
  if (!LoadModuleImage(image->data(), image->size(), &message)) {
    state.SkipWithError(message.c_str());
    return;
  }
  int16_t out[kBlockSamples];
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

void BM_Libxmp(benchmark::State& state, const std::vector<unsigned char>* image) {
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, image->data(), static_cast<long>(image->size())) != 0) {
    state.SkipWithError("libxmp cannot load the module");
    xmp_free_context(ctx);
    return;
  }
  int16_t out[kBlockSamples];
  for (auto _ : state) {
    xmp_start_player(ctx, kOutputRate, 0);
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
  LoadModules();
  for (const BenchModule& m : g_Modules) {
    benchmark::RegisterBenchmark(("BM_Brimora/" + m.name).c_str(), BM_Brimora, &m.image)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Libxmp/" + m.name).c_str(), BM_Libxmp, &m.image)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& cpu = reporter.cpu();
  const double audio = static_cast<double>(kBlocks) * kBlockFrames / kOutputRate;
  for (const BenchModule& m : g_Modules) {
    const auto ours = cpu.find("BM_Brimora/" + m.name), theirs = cpu.find("BM_Libxmp/" + m.name);
    if (ours == cpu.end() || theirs == cpu.end() || ours->second <= 0.0) continue;
    // Times are per iteration in milliseconds.
    const double ratio = theirs->second / ours->second;
    std::printf("%-8s audio seconds per CPU second: brimora %.1f, libxmp %.1f, ratio %.2fx (target %.0fx: %s)\n",
                m.name.c_str(), audio / (ours->second / 1000.0), audio / (theirs->second / 1000.0), ratio,
                kTargetRatio, ratio >= kTargetRatio ? "met" : "missed");
  }
  benchmark::Shutdown();
  return 0;
}
