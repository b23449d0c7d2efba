// The backend's table of native-window hooks (user32_shared.h).
#include "native_window_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace brimora::user32 {
namespace {

// Written once, at start-up, before any window exists or another thread uses
// one; read without a lock from then on.
NativeWindowHooks g_hooks{};
std::once_flag g_registered;

}  // namespace

void MissingNativeWindowHook(const char* entry) {
  std::fprintf(stderr, "brimora: user32::NativeWindowHooks: %s is not registered\n", entry);
  std::fflush(stderr);
  std::abort();
}

void RegisterNativeWindowHooks(const NativeWindowHooks& hooks) {
  const struct {
    const char* name;
    bool present;
  } entries[] = {
      {"CreateNativeWindow", hooks.CreateNativeWindow != nullptr},
      {"ShowNativeWindow", hooks.ShowNativeWindow != nullptr},
      {"HideNativeWindow", hooks.HideNativeWindow != nullptr},
      {"NativeClientSize", hooks.NativeClientSize != nullptr},
      {"PumpEvents", hooks.PumpEvents != nullptr},
      {"ShiftHeld", hooks.ShiftHeld != nullptr},
  };
  for (const auto& entry : entries) {
    if (!entry.present) MissingNativeWindowHook(entry.name);
  }
  std::call_once(g_registered, [&hooks] { g_hooks = hooks; });
}

const NativeWindowHooks& RegisteredHooks() { return g_hooks; }

}  // namespace brimora::user32
