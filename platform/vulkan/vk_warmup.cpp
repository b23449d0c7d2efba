#include "vk_warmup.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "hlsl_compiler.h"
#include "run_stats.h"
#include "vk_device.h"

namespace brimora::vk {
namespace {

// Tiny programs of each stage: compiling them builds glslang's built-in
// symbol tables for HLSL vertex and pixel programs, which every later
// compilation of that stage shares.
const char kVertexProgram[] =
    "cbuffer B : register(b0) { float4x4 m; };\n"
    "float4 main(float3 p : POSITION) : SV_POSITION { return mul(float4(p, 1.0f), m); }\n";
const char kPixelProgram[] =
    "cbuffer B : register(b0) { int4 v; };\n"
    "float4 main(float4 p : SV_POSITION) : SV_TARGET { return float4(p.xy, (float)v.x, 1.0f); }\n";

// The hand-over between the warm-up thread and the first Device::Create.
// Heap-held and never freed: the detached thread may still use it while the
// process runs its exit handlers.
struct State {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool done = false;
  bool taken = false;
  std::shared_ptr<Device> device;
  std::atomic<bool> ending{false};
};

State& Shared() {
  static auto* state = new State();
  return *state;
}

void NoteProcessEnding() { Shared().ending.store(true); }

void PrepareVulkan(State& state) {
  std::shared_ptr<Device> device;
  if (!state.ending.load()) {
    std::shared_ptr<Instance> instance = Instance::Acquire(nullptr);
    if (instance && !state.ending.load() && instance->ChoosePhysicalDevice() != VK_NULL_HANDLE &&
        !state.ending.load()) {
      device = Device::CreateNew(nullptr);
    }
  }
  std::lock_guard<std::mutex> lock(state.mutex);
  state.device = std::move(device);
}

void PrepareCompiler(State& state) {
  if (state.ending.load()) return;
  stats::Span span("glslang");
  CompileHlsl(kVertexProgram, std::strlen(kVertexProgram), "main", "vs_4_0");
  if (state.ending.load()) return;
  CompileHlsl(kPixelProgram, std::strlen(kPixelProgram), "main", "ps_4_0");
}

void WarmUp() {
  stats::MarkWarmUpThread();
  State& state = Shared();
  PrepareVulkan(state);
  PrepareCompiler(state);
  std::lock_guard<std::mutex> lock(state.mutex);
  state.done = true;
  state.changed.notify_all();
}

}  // namespace

void StartWarmUp() {
  State& state = Shared();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.started) return;
    state.started = true;
  }
  std::atexit(NoteProcessEnding);
  try {
    std::thread(WarmUp).detach();
  } catch (const std::system_error&) {
    // No thread: everything is done on the way, as without a warm-up.
    std::lock_guard<std::mutex> lock(state.mutex);
    state.done = true;
    state.changed.notify_all();
  }
}

std::shared_ptr<Device> TakeWarmDevice() {
  State& state = Shared();
  std::unique_lock<std::mutex> lock(state.mutex);
  if (!state.started || state.taken) return nullptr;
  stats::Span span("wait_for_warm_device");
  state.changed.wait(lock, [&state] { return state.done; });
  state.taken = true;
  return std::move(state.device);
}

}  // namespace brimora::vk
