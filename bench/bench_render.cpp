// Frame time of the demo on the Direct3D 11 layer on Vulkan, drawn by the
// program's own set-up and drawing on an offscreen target (as brimora-capture
// draws): per iteration, the frame loop's constant upload, UpdateTransforms,
// DrawFrame (with its Present) and a read-back of the finished frame, which
// waits for the GPU. Real time and the whole process's CPU time are reported
// (lavapipe renders on threads of its own).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "offscreen_renderer.h"
#include "render_support.h"

static void BM_Frame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  std::string error;
  if (!SizeProgramWindow(width, height, &error) || !StartOffscreenRenderer(width, height, &error)) {
    state.SkipWithError(error.c_str());
    StopOffscreenRenderer();
    return;
  }
  Rgba8Frame frame;
  int32_t time = 0;
  for (auto _ : state) {
    // A quarter second of animation per frame, past the greeting (count
    // 95000): the fractal layers alone, as after the first 90 s.
    if (!DrawProgramFrame(time, width, height, 95000, width, height, &frame, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    time += 25;
  }
  StopOffscreenRenderer();
}
BENCHMARK(BM_Frame)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(8);

int main(int argc, char** argv) {
  // The program's window is never shown; with no display SDL's offscreen
  // video driver gives it.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
  }
  setenv("NODEVICE_SELECT", "1", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
