// The Linux process entry: the program's WinMain with the module instance, no
// previous instance, an empty command line and SW_SHOWDEFAULT; its result is
// the exit status (so -1 shows as 255 in the shell).
#include <windows.h>

namespace {
char g_moduleInstance;  // stands for the executable's module
char g_commandLine[] = "";
}  // namespace

int main() {
  return WinMain(reinterpret_cast<HINSTANCE>(&g_moduleInstance), nullptr, g_commandLine,
                 SW_SHOWDEFAULT);
}
