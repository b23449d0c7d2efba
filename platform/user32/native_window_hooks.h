// Inside platform/user32: the calls into the backend, each through the table
// the backend registered (RegisterNativeWindowHooks, user32_shared.h). An
// entry that was never registered ends the process with one line naming it.
#ifndef BRIMORA_PLATFORM_USER32_NATIVE_WINDOW_HOOKS_H
#define BRIMORA_PLATFORM_USER32_NATIVE_WINDOW_HOOKS_H

#include "user32_shared.h"

namespace brimora::user32 {

// Writes "brimora: user32::NativeWindowHooks: <entry> is not registered" to
// standard error and aborts.
[[noreturn]] void MissingNativeWindowHook(const char* entry);
const NativeWindowHooks& RegisteredHooks();

template <typename Function>
Function Hook(Function NativeWindowHooks::*entry, const char* name) {
  Function function = RegisteredHooks().*entry;
  if (function == nullptr) MissingNativeWindowHook(name);
  return function;
}

inline NativeWindow* CreateNativeWindow(const NativeWindowRequest& request) {
  return Hook(&NativeWindowHooks::CreateNativeWindow, "CreateNativeWindow")(request);
}
inline bool ShowNativeWindow(NativeWindow* window, int nCmdShow) {
  return Hook(&NativeWindowHooks::ShowNativeWindow, "ShowNativeWindow")(window, nCmdShow);
}
inline void HideNativeWindow(NativeWindow* window) {
  Hook(&NativeWindowHooks::HideNativeWindow, "HideNativeWindow")(window);
}
inline void NativeClientSize(NativeWindow* window, int* width, int* height) {
  Hook(&NativeWindowHooks::NativeClientSize, "NativeClientSize")(window, width, height);
}
inline void PumpEvents() { Hook(&NativeWindowHooks::PumpEvents, "PumpEvents")(); }
inline bool ShiftHeld() { return Hook(&NativeWindowHooks::ShiftHeld, "ShiftHeld")(); }

}  // namespace brimora::user32

#endif
