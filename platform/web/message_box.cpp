// MessageBoxA as a box drawn in the page: caption, text and the buttons of
// the MB_ type. Return presses the first button and Escape the cancelling
// one (No, Cancel, or the only OK), a click presses any; the box belongs to
// the calling thread, which waits for the answer. On the browser's main
// thread the wait hands control back to the browser (Asyncify) until the
// answer comes; any other thread simply blocks. Several boxes may be open at
// once (one per thread); the keys go to the newest.
#include <emscripten.h>
#include <emscripten/threading.h>

#include <atomic>
#include <cstdio>

#include "run_stats.h"
#include "web_internal.h"

namespace {

constexpr int32_t kPending = -1;

// The button identifiers per MB_ type, in order; the first answers Return,
// `escape` answers Escape (-1: none).
struct ButtonSet {
  int count;
  int ids[3];
  int escape;
};

ButtonSet ButtonsFor(UINT type) {
  switch (type & 0xF) {
    case MB_OKCANCEL:
      return {2, {IDOK, IDCANCEL, 0}, IDCANCEL};
    case 2:  // MB_ABORTRETRYIGNORE: no button cancels
      return {3, {IDABORT, IDRETRY, IDIGNORE}, -1};
    case MB_YESNOCANCEL:
      return {3, {IDYES, IDNO, IDCANCEL}, IDCANCEL};
    case MB_YESNO:
      return {2, {IDYES, IDNO, 0}, IDNO};
    case 5:  // MB_RETRYCANCEL
      return {2, {IDRETRY, IDCANCEL, 0}, IDCANCEL};
    default:  // MB_OK
      return {1, {IDOK, 0, 0}, IDOK};
  }
}

}  // namespace

extern "C" int WINAPI MessageBoxA(HWND /*hWnd*/, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  const char* text = lpText != nullptr ? lpText : "";
  const char* caption = lpCaption != nullptr ? lpCaption : "Error";
  ButtonSet set = ButtonsFor(uType);
  // The page writes the answer here (Atomics.store, then notify); the
  // strings stay valid because this thread waits for it.
  alignas(4) std::atomic<int32_t> answer{kPending};
  int shown = MAIN_THREAD_EM_ASM_INT(
      {
        if (!Module.brimoraPage) return 0;
        Module.brimoraPage.showBox(UTF8ToString($0), UTF8ToString($1),
                                   [ $2, $3, $4 ].slice(0, $5), $6, $7);
        return 1;
      },
      caption, text, set.ids[0], set.ids[1], set.ids[2], set.count, set.escape, &answer);
  if (!shown) {
    // No page to draw in (a worker, node): the text goes to standard error.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return 0;
  }
  bool mainThread = emscripten_is_main_browser_thread();
  while (answer.load() == kPending) {
    if (mainThread) {
      emscripten_sleep(10);
    } else {
      emscripten_futex_wait(&answer, static_cast<uint32_t>(kPending), 100.0);
    }
  }
  brimora::stats::NoteBoxAnswered();
  return answer.load();
}
