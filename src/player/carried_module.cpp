// The module the program carries in its data (assets/brimora.mod).
#include "player.h"

extern const unsigned char g_CarriedModule[];
extern const unsigned long g_CarriedModuleSize;

void LoadModule() { LoadModuleFromImage(g_CarriedModule, static_cast<size_t>(g_CarriedModuleSize)); }
