// kernel32's processor-feature test on SDL's CPU checks (the rest of
// kernel32 and winmm is platform/kernel32's).
#include "sdl_internal.h"

extern "C" BOOL WINAPI IsProcessorFeaturePresent(DWORD ProcessorFeature) {
  switch (ProcessorFeature) {
    case PF_XMMI_INSTRUCTIONS_AVAILABLE:
      return SDL_HasSSE() ? TRUE : FALSE;
    case PF_XMMI64_INSTRUCTIONS_AVAILABLE:
      return SDL_HasSSE2() ? TRUE : FALSE;
    case PF_SSE3_INSTRUCTIONS_AVAILABLE:
      return SDL_HasSSE3() ? TRUE : FALSE;
    default:
      return FALSE;
  }
}
