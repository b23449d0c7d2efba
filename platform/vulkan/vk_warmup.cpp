#include "vk_warmup.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "exit_steps.h"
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
// Heap-held and never freed: the exit step reads it while the process ends.
struct State {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool done = false;
  bool taken = false;
  std::thread::id thread;
  std::shared_ptr<Device> device;
  std::atomic<bool> ending{false};
};

State& Shared() {
  static auto* state = new State();
  return *state;
}

// The exit step (exit_steps.h): the warm-up stops at its next step, and the
// process ends only once it has, so that the exit clean-up (the drivers' and
// glslang's destructors among it) never runs under a warm-up at work. A step
// takes a fraction of a second.
void StopAtExit() {
  State& state = Shared();
  state.ending.store(true);
  std::unique_lock<std::mutex> lock(state.mutex);
  if (state.thread == std::this_thread::get_id()) return;  // ended from inside a step
  state.changed.wait(lock, [&state] { return state.done; });
}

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
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.thread = std::this_thread::get_id();
  }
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
  exit_steps::Add(StopAtExit);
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

bool WarmUpAtWork() {
  State& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.started && !state.done;
}

}  // namespace brimora::vk
