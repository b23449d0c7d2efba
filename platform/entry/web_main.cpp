// The browser's process entry: the program's WinMain with the module
// instance, no previous instance, an empty command line and SW_SHOWDEFAULT;
// its result ends the process with that status, which the page shows (and
// puts in window.brimoraExitStatus). WinMain runs on the browser's main
// thread and hands control back to the browser wherever it waits. The page's
// backend registers its native windows (canvases) with the shared window
// manager first, and the AudioWorklet backend its totals with the run's
// figures (platform/stats).
#include <windows.h>

#include <cstdlib>

#include "web_windowing.h"
#include "worklet_xaudio2.h"

namespace {
char g_moduleInstance;  // stands for the program's module
char g_commandLine[] = "";
}  // namespace

int main() {
  brimora::web::RegisterNativeWindows();
  brimora::audio::RegisterWorkletStats();
  int status = WinMain(reinterpret_cast<HINSTANCE>(&g_moduleInstance), nullptr, g_commandLine,
                       SW_SHOWDEFAULT);
  std::exit(status);
}
