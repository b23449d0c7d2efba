// Hooks for the tests of the desktop's kernel32 and winmm; the program never
// calls them.
#ifndef BRIMORA_PLATFORM_KERNEL32_TEST_HOOKS_H
#define BRIMORA_PLATFORM_KERNEL32_TEST_HOOKS_H

#include <windows.h>

// Adds offset (modulo 2^32) to every later timeGetTime reading, so a test can
// put the clock just before its wrap-around.
extern "C" void BrimoraSetClockOffsetForTest(DWORD offset);

#endif
