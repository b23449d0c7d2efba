// kernel32's processor-feature test in the browser (the rest of kernel32 and
// winmm is platform/kernel32's).
#include <windows.h>

// WebAssembly has no SSE, but what the program asks these for (IEEE single
// precision with correctly rounded operations, which its math relies on) is
// exactly WebAssembly's f32 arithmetic: SSE and SSE2 are reported present,
// anything else not.
extern "C" BOOL WINAPI IsProcessorFeaturePresent(DWORD ProcessorFeature) {
  switch (ProcessorFeature) {
    case PF_XMMI_INSTRUCTIONS_AVAILABLE:
    case PF_XMMI64_INSTRUCTIONS_AVAILABLE:
      return TRUE;
    default:
      return FALSE;
  }
}
