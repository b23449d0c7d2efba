// Control of the null backend (brimora_platform_null) for tests.
//
// The null backend implements every function and interface declared in
// platform/include with no display, GPU or sound. It records each call with
// its arguments and result as one line of text, in call order, e.g.
//   MessageBoxA(null, "1280x720=Yes\n1920x1080=No", "Guru Meditation", 0x4) -> 6
//   CreateBuffer({192, 0, 0x1, 0x0, 0x0, 0}, {Data1, 0, 0}) -> 0x0 Buffer1
// and answers from a script the test sets up beforehand. Objects carry labels
// (kind + number in order of creation: Buffer1, Buffer2, Texture2D1, ...)
// that later lines use to refer to them; pointers of the program's own
// (instances, window procedures) appear as hexadecimal numbers, null as
// "null"; strings are quoted with \n, \t, \" and \\ escaped; floats are
// printed with %.9g (they read back exactly).
//
// Single-threaded: CreateThread records the call and returns a handle but
// does not run the routine (LastThreadStart gives it to the test).
#ifndef BRIMORA_PLATFORM_NULL_BACKEND_H
#define BRIMORA_PLATFORM_NULL_BACKEND_H

#include <windows.h>
#include <dxgi.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nullbackend {

// Forgets the log, the scripts and every setting; objects that still exist
// stay alive. Defaults after a reset:
//   message boxes answer IDOK; timeGetTime starts at 1000 and steps by 16;
//   no key is down; the message queue is empty; both processor features are
//   present; display modes 1280x720@60/1 and 1920x1080@60/1; the client rect
//   follows the created window's size; compilation succeeds without messages;
//   BuffersQueued follows the simulated voice (see Sleep below).
void Reset();

// ---- The log -------------------------------------------------------------------
const std::vector<std::string>& Calls();
// The lines whose call name (the text before '(') is `name`.
std::vector<std::string> CallsNamed(const std::string& name);
// The call name of a log line.
std::string CallName(const std::string& line);

// ---- Failures and ending ----------------------------------------------------------
// The `occurrence`-th call of `name` from now on (1 = the next one) fails
// once with `result`: an HRESULT for the COM-style calls; for
// RegisterClassExA, CreateWindowExA and CreateThread any value makes them
// return 0 / null. Several failures may be armed at once.
void FailCall(const std::string& name, int32_t result, int occurrence = 1);
// Ends the process with exit(status) right after the `occurrence`-th call of
// `name` from now on has been recorded (before it returns). Lets a test stop
// loops that never end by themselves.
void ExitOnCall(const std::string& name, int occurrence, int status);

// ---- User input and the clock --------------------------------------------------
// Answers of the next MessageBoxA calls, in order; afterwards IDOK.
void QueueMessageBoxAnswer(int answer);
// Readings of the next timeGetTime calls, in order; afterwards the last
// reading plus the step each time.
void QueueTime(uint32_t milliseconds);
void SetTimeStep(uint32_t milliseconds);
// Results of the next GetAsyncKeyState calls for `virtualKey`; afterwards 0.
void QueueKeyState(int virtualKey, SHORT state);
// Appends to the message queue a message for the main window (the last one
// created; resolved when the message is taken).
void QueueWindowMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Appends a thread message (no window), e.g. WM_QUIT.
void QueueThreadMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Appends one PeekMessageA that finds the queue empty, so that messages
// queued after it arrive after one frame. A drained queue is empty anyway.
void QueueEmptyPeek();

// ---- System and display ---------------------------------------------------------
void SetProcessorFeature(DWORD feature, bool present);
void SetDisplayModes(const std::vector<DXGI_MODE_DESC>& modes);
DXGI_MODE_DESC DisplayMode(UINT width, UINT height, UINT numerator, UINT denominator);
// Fixes GetClientRect's answer for every window.
void SetClientRect(RECT rect);
// AdjustWindowRect grows a rectangle by this frame (WS_OVERLAPPEDWINDOW, no
// menu): left -8, top -31, right +8, bottom +8.
RECT FrameForOverlappedWindow();

// ---- Shader compiler -----------------------------------------------------------
// D3DCompile for `entryPoint` returns `result`; `messages`, when not empty,
// comes back as the error-message blob (on success too: warnings). With
// zeroTerminated false the blob holds the text without its terminating zero.
// Empty messages: no blob at all, also on failure.
void SetCompileOutcome(const std::string& entryPoint, HRESULT result, const std::string& messages,
                       bool zeroTerminated = true);

// ---- Audio -----------------------------------------------------------------------
// Values the next GetState calls report as BuffersQueued, in order. Without
// them the source voice is simulated: every submission adds one queued buffer
// and every Sleep lets one queued buffer finish.
void QueueBuffersQueued(UINT32 count);

// ---- Inspection ------------------------------------------------------------------
// Labels (with reference counts) of the objects that exist now.
std::vector<std::string> LiveObjects();
// The start routine and parameter of the last CreateThread call (null if none).
LPTHREAD_START_ROUTINE LastThreadStart();
// 64-bit FNV-1a, as used in the log for sources and audio data ("fnv=...").
uint64_t Fnv1a(const void* data, size_t size);
// The text a pointer of the program's own is logged as ("0x1f40", "null").
std::string PointerText(const void* pointer);

}  // namespace nullbackend

#endif
