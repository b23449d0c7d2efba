// MessageBoxA on SDL's message box. Buttons follow the MB_ type; the first
// button answers the Return key and the cancelling one (No, Cancel, or the
// only button) answers Escape, so a box can be answered from the keyboard.
// With no display the text goes to standard error as "caption: text" and the
// result is 0, as for a box that could not be shown.
//
// SDL draws an X11 box in a child process that it forks and waits for. That
// child is made to end with the program (helper_process.h): ending the
// program while a box is open on another thread takes the box, and with it
// the last holder of the program's X connection, away.
#include <cstdio>

#include "exit_steps.h"
#include "helper_process.h"
#include "run_stats.h"
#include "sdl_internal.h"

namespace {

constexpr Uint32 kReturn = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
constexpr Uint32 kEscape = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
// How often a box that could not come up is tried, and the pause between.
constexpr int kBoxAttempts = 3;
constexpr Uint32 kBoxRetryDelayMs = 200;

struct ButtonSet {
  int count;
  SDL_MessageBoxButtonData buttons[3];
};

ButtonSet ButtonsFor(UINT type) {
  switch (type & 0xF) {
    case MB_OKCANCEL:
      return {2, {{kReturn, IDOK, "OK"}, {kEscape, IDCANCEL, "Cancel"}, {}}};
    case 2:  // MB_ABORTRETRYIGNORE: no button cancels
      return {3, {{kReturn, IDABORT, "Abort"}, {0, IDRETRY, "Retry"}, {0, IDIGNORE, "Ignore"}}};
    case MB_YESNOCANCEL:
      return {3, {{kReturn, IDYES, "Yes"}, {0, IDNO, "No"}, {kEscape, IDCANCEL, "Cancel"}}};
    case MB_YESNO:
      return {2, {{kReturn, IDYES, "Yes"}, {kEscape, IDNO, "No"}, {}}};
    case 5:  // MB_RETRYCANCEL
      return {2, {{kReturn, IDRETRY, "Retry"}, {kEscape, IDCANCEL, "Cancel"}, {}}};
    default:  // MB_OK
      return {1, {{kReturn | kEscape, IDOK, "OK"}, {}, {}}};
  }
}

Uint32 IconFlags(UINT type) {
  switch (type & 0xF0) {
    case MB_ICONERROR:
      return SDL_MESSAGEBOX_ERROR;
    case MB_ICONWARNING:
      return SDL_MESSAGEBOX_WARNING;
    default:
      return SDL_MESSAGEBOX_INFORMATION;
  }
}

int WriteToStandardError(const char* caption, const char* text) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
  return 0;
}

}  // namespace

extern "C" int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  const char* text = lpText != nullptr ? lpText : "";
  const char* caption = lpCaption != nullptr ? lpCaption : "Error";
  // No box opens, and none answered returns, once the process is ending on
  // another thread: that thread would have ended with it (exit_steps.h).
  brimora::exit_steps::ParkIfEnding();
  if (!brimora::sdl::DisplayNamed()) return WriteToStandardError(caption, text);

  ButtonSet set = ButtonsFor(uType);
  SDL_Window* owner = nullptr;
  if (hWnd != nullptr) {
    if (brimora::sdl::WindowRecord* window = brimora::sdl::FindWindow(hWnd)) {
      owner = brimora::sdl::SdlWindowOf(window);
    }
  }
  SDL_MessageBoxData data{};
  data.flags = IconFlags(uType) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  data.window = owner;
  data.title = caption;
  data.message = text;
  data.numbuttons = set.count;
  data.buttons = set.buttons;
  int pressed = -1;
  int shown = -1;
  // A display server may turn a connection away for a moment (an X server
  // resetting after its last client left): a box that could not come up is
  // tried again before the text goes to standard error. A box that failed
  // never showed, so a second try cannot show it twice.
  for (int attempt = 0; attempt < kBoxAttempts && shown != 0; ++attempt) {
    if (attempt > 0) SDL_Delay(kBoxRetryDelayMs);
    SDL_ClearError();  // the reason below is this call's, not an older one
    brimora::sdl::ChildrenEndWithThisThread boxHelperEndsWithUs;
    shown = SDL_ShowMessageBox(&data, &pressed);
    brimora::exit_steps::ParkIfEnding();
  }
  if (shown != 0) {
    // A display is named but the box did not come up: say why before the
    // text, so that a fallback on a display never passes unnoticed.
    const char* reason = SDL_GetError();
    std::fprintf(stderr, "brimora: the message box could not be shown (SDL: %s)\n",
                 reason != nullptr && reason[0] != '\0' ? reason : "no reason given");
    return WriteToStandardError(caption, text);
  }
  if (brimora::sdl::OnVideoThread() || SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    brimora::stats::NoteBoxAnswered();
  }
  if (pressed >= 0) return pressed;
  // Closed without a button: the answer of the cancelling button, if any.
  for (int i = 0; i < set.count; ++i) {
    if ((set.buttons[i].flags & kEscape) != 0) return set.buttons[i].buttonid;
  }
  return 0;
}
