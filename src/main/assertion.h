// Precondition checks of the program.
//
//   BRIMORA_ASSERT(condition, "text");
//
// If condition is false, writes
//   Assertion failed: <text>, file src/main/<file>, line <line>
// to standard error and stops the program with abort(). The text is given
// separately from the condition so that each check carries exactly the wording
// the program reports (for example "g_d3dDevice" or "g_WindowHandle != 0"),
// whatever the C++ expression looks like.
//
// The checks stay active in every build type (they do not depend on NDEBUG):
// each one is a single comparison, and a violated precondition must never run
// on silently.
#ifndef BRIMORA_SRC_MAIN_ASSERTION_H
#define BRIMORA_SRC_MAIN_ASSERTION_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reports a failed check and aborts. The file is shown from its last
// "src/main" (or "src\main") component on, so the report does not depend on
// where the tree was checked out.
[[noreturn]] inline void BrimoraAssertionFailed(const char* text, const char* file, int line) {
  const char* shown = file;
  for (const char* p = file; *p != '\0'; ++p) {
    if ((std::strncmp(p, "src/main", 8) == 0 || std::strncmp(p, "src\\main", 8) == 0) &&
        (p[8] == '/' || p[8] == '\\')) {
      shown = p;
    }
  }
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", text, shown, line);
  std::fflush(stderr);
  std::abort();
}

#define BRIMORA_ASSERT(condition, text)                        \
  do {                                                         \
    if (!(condition)) {                                        \
      BrimoraAssertionFailed((text), __FILE__, __LINE__);      \
    }                                                          \
  } while (0)

#endif
