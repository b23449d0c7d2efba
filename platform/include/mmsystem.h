// Brimora platform layer: the multimedia timer lives in windows.h here, as it
// does on Windows unless the lean headers are asked for.
#ifndef BRIMORA_PLATFORM_MMSYSTEM_H
#define BRIMORA_PLATFORM_MMSYSTEM_H
#include <windows.h>
#endif
