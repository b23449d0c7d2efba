// The Linux process entry: the program's WinMain with the module instance, no
// previous instance, an empty command line and SW_SHOWDEFAULT; its result is
// the exit status (so -1 shows as 255 in the shell). Before it is returned
// the layer's exit steps run (exit_steps.h): the audio device stops and the
// other threads of the layer stop or park, as on Windows, where they end with
// the process before anything is cleaned up.
//
// Before WinMain asks its first question, the time the user spends reading it
// is put to use: when a display is named, SDL's video subsystem is brought up
// here, on the main thread, which is the thread that later creates the window
// and pumps its events, and then the graphics backend's warm-up is started on
// a thread of its own (Vulkan loader, driver, instance and device; the shader
// compiler's tables). The program's calls are the same either way; they just
// find the work done. Without a display (or with one that cannot be opened)
// no warm-up is started, so a failure after the prompt meets no warm-up at
// work.
//
// This entry is the composition root: the one place that knows windowing
// (platform/sdl), drawing (platform/vulkan), the sound (platform/sdl_audio)
// and the program. Before anything else it registers the SDL backend's
// native windows with the shared window manager and the audio backend's
// device totals with the run's report (platform/stats), and it starts the
// drawing backend's warm-up through that backend's own interface
// (vulkan_backend.h); windowing never calls drawing.
#include <windows.h>

#include "exit_steps.h"
#include "sdl_windowing.h"
#include "sdl_xaudio2.h"
#include "vulkan_backend.h"

namespace {
char g_moduleInstance;  // stands for the executable's module
char g_commandLine[] = "";
}  // namespace

int main() {
  brimora::sdl::RegisterNativeWindows();
  brimora::audio::RegisterDeviceStats();
  // Video first: the prompt waits for it, and the warm-up's loading of large
  // libraries would hold up SDL's own loading of the X11 ones (the prompt's
  // helper process then finds them loaded). A display that cannot be opened
  // fails again, and is reported, at the window's creation, soon after the
  // prompt: no warm-up is started then, so none is still at work when the
  // process ends.
  if (brimora::sdl::DisplayNamed() && brimora::sdl::EnsureVideo()) {
    brimora::vk::StartWarmUp();
  }
  const int status = WinMain(reinterpret_cast<HINSTANCE>(&g_moduleInstance), nullptr,
                             g_commandLine, SW_SHOWDEFAULT);
  brimora::exit_steps::RunNow();
  return status;
}
