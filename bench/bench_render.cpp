// Frame time of the demo on the Direct3D 11 layer on Vulkan: per iteration,
// the frame loop's constant upload, UpdateTransforms, DrawFrame (with its
// Present) and a read-back of the finished frame, which waits for the GPU.
// Real time and the whole process's CPU time are reported (lavapipe renders
// on threads of its own).
#include <benchmark/benchmark.h>

#include <string>

#include "offscreen_scene.h"

static void BM_Frame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  OffscreenScene scene;
  std::string error;
  if (!scene.Start(width, height, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  Rgba8Frame frame;
  int32_t time = 0;
  for (auto _ : state) {
    // A quarter second of animation per frame, past the greeting (count
    // 95000): the fractal layers alone, as after the first 90 s.
    if (!scene.Draw(time, width, height, 95000, &frame, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    time += 25;
  }
}
BENCHMARK(BM_Frame)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(8);

BENCHMARK_MAIN();
