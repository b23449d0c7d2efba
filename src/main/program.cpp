// The executable `brimora`. Its code lives in brimora_app; the platform's
// start-up code (the C runtime on Windows, brimora_platform_entry's main() on
// Linux and in the browser) calls WinMain, which the linker takes from there.
// This unit only gives the target a source of its own.
#include "app.h"
