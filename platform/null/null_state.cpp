// The null backend's log, scripts and object registry.
#include "null_state.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace nullbackend {

namespace {

// Holds the one State that the simulated platform calls share, with the functions that script it
// and read it back. A test arms failures, exits, answers and settings first; a simulated call can
// then ask TakeFailure, take its scripted values and hand a text line to Record, which Calls and
// CallsNamed return later. Tracked objects enter and leave the live list by themselves. Reset
// drops the script and the log but keeps what living objects depend on.
void ApplyDefaults(State& state) {
  state.processorFeatures[PF_XMMI_INSTRUCTIONS_AVAILABLE] = true;
  state.processorFeatures[PF_XMMI64_INSTRUCTIONS_AVAILABLE] = true;
  state.displayModes = {DisplayMode(1280, 720, 60, 1), DisplayMode(1920, 1080, 60, 1)};
}

}  // namespace

State& S() {
  // Never destroyed: objects may outlive static destruction at exit.
  static State* state = [] {
    State* created = new State();
    ApplyDefaults(*created);
    return created;
  }();
  return *state;
}

Tracked::Tracked(const char* kind) {
  State& state = S();
  const int number = ++state.labelCounters[kind];
  label_ = std::string(kind) + std::to_string(number);
  state.live.push_back(this);
}

Tracked::~Tracked() {
  std::vector<Tracked*>& live = S().live;
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void Reset() {
  State& state = S();
  // Objects may outlive a reset. They must still find themselves in the live list, and the
  // counters go on so that no new object repeats a living one's label.
  std::vector<Tracked*> live = state.live;
  std::map<std::string, int> labelCounters = state.labelCounters;
  state = State();
  state.live = live;
  state.labelCounters = labelCounters;
  ApplyDefaults(state);
}

const std::vector<std::string>& Calls() { return S().calls; }

// Cuts at the first parenthesis: "Sleep(5)" gives "Sleep". A line without one comes back whole,
// since find then gives npos.
std::string CallName(const std::string& line) { return line.substr(0, line.find('(')); }

std::vector<std::string> CallsNamed(const std::string& name) {
  std::vector<std::string> lines;
  for (const std::string& line : S().calls) {
    if (CallName(line) == name) lines.push_back(line);
  }
  return lines;
}

void FailCall(const std::string& name, int32_t result, int occurrence) {
  S().failures.push_back({name, result, occurrence});
}

void ExitOnCall(const std::string& name, int occurrence, int status) {
  S().exits.push_back({name, occurrence, status});
}

bool TakeFailure(const char* name, int32_t* result) {
  std::vector<Failure>& failures = S().failures;
  bool fired = false;
  for (auto it = failures.begin(); it != failures.end();) {
    // The name test comes first so that other calls leave the count alone. With an occurrence of
    // 2, the first call goes to 1 and passes, the second reaches 0 and fires.
    if (it->name == name && --it->remaining == 0) {
      // Several entries can run out on the same call: the earliest armed sets the result, and the
      // rest are erased with it.
      if (!fired) {
        *result = it->result;
        fired = true;
      }
      it = failures.erase(it);
    } else {
      ++it;
    }
  }
  return fired;
}

void Record(const std::string& line) {
  State& state = S();
  // Logged before the exit check, so that exit handlers reading the log find the call that ended
  // the process.
  state.calls.push_back(line);
  const std::string name = CallName(line);
  for (Exit& armed : state.exits) {
    if (armed.name == name && --armed.remaining == 0) {
      std::exit(armed.status);
    }
  }
}

void QueueMessageBoxAnswer(int answer) { S().messageBoxAnswers.push_back(answer); }
void QueueTime(uint32_t milliseconds) { S().times.push_back(milliseconds); }
void SetTimeStep(uint32_t milliseconds) { S().timeStep = milliseconds; }
void QueueKeyState(int virtualKey, SHORT state) { S().keyStates[virtualKey].push_back(state); }

// PeekMessageA fills in the handle, so a message can be queued before its window exists.
void QueueWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  QueuedMessage queued;
  queued.toMainWindow = true;
  queued.msg.message = message;
  queued.msg.wParam = wParam;
  queued.msg.lParam = lParam;
  S().messages.push_back(queued);
}

void QueueThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  QueuedMessage queued;
  queued.msg.message = message;
  queued.msg.wParam = wParam;
  queued.msg.lParam = lParam;
  S().messages.push_back(queued);
}

// Makes one peek report an empty queue even though more messages follow, which splits a script
// into several passes of a message loop.
void QueueEmptyPeek() {
  QueuedMessage queued;
  queued.emptyPeek = true;
  S().messages.push_back(queued);
}

void SetProcessorFeature(DWORD feature, bool present) { S().processorFeatures[feature] = present; }
void SetDisplayModes(const std::vector<DXGI_MODE_DESC>& modes) { S().displayModes = modes; }

DXGI_MODE_DESC DisplayMode(UINT width, UINT height, UINT numerator, UINT denominator) {
  DXGI_MODE_DESC mode = {};
  mode.Width = width;
  mode.Height = height;
  mode.RefreshRate.Numerator = numerator;
  mode.RefreshRate.Denominator = denominator;
  mode.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  mode.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE;
  mode.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
  return mode;
}

void SetClientRect(RECT rect) {
  S().clientRectFixed = true;
  S().clientRect = rect;
}

// Left and top are negative because the frame lies outside the client area: it adds 8 + 8 = 16 to
// the width and 31 + 8 = 39 to the height.
RECT FrameForOverlappedWindow() { return RECT{-8, -31, 8, 8}; }

void SetCompileOutcome(const std::string& entryPoint, HRESULT result, const std::string& messages,
                       bool zeroTerminated) {
  S().compileOutcomes[entryPoint] = CompileOutcome{result, messages, zeroTerminated};
}

void QueueBuffersQueued(UINT32 count) { S().buffersQueued.push_back(count); }

std::vector<std::string> LiveObjects() {
  std::vector<std::string> labels;
  for (const Tracked* object : S().live) {
    labels.push_back(object->Label() + " refs=" + std::to_string(object->References()));
  }
  return labels;
}

LPTHREAD_START_ROUTINE LastThreadStart() { return S().lastThreadStart; }

uint64_t Fnv1a(const void* data, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ull;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string PointerText(const void* pointer) {
  if (!pointer) return "null";
  return Hex(reinterpret_cast<uintptr_t>(pointer));
}

std::string Format(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return std::string();
  // vsnprintf returns the length without the terminator, so 1023 characters still fit here and
  // 1024 need the second pass.
  if (static_cast<size_t>(length) < sizeof buffer) return std::string(buffer, length);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  // The first pass used up the list, so it must be started again.
  va_start(args, format);
  std::vsnprintf(&text[0], text.size(), format, args);
  va_end(args);
  text.resize(static_cast<size_t>(length));
  return text;
}

// Escapes line breaks, tabs, quotes and backslashes so that a logged call stays on one line. A
// null pointer is written without quotes, which tells it from the text "null".
std::string Quote(const char* text) {
  if (!text) return "null";
  std::string quoted = "\"";
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '\n':
        quoted += "\\n";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      default:
        quoted += *p;
    }
  }
  return quoted + "\"";
}

std::string Hex(uint64_t value) { return Format("0x%llx", static_cast<unsigned long long>(value)); }

std::string Bool(BOOL value) { return std::to_string(value); }

// Nine significant digits are enough to tell any two floats apart: 0.1f is written as 0.100000001.
std::string FloatText(float value) { return Format("%.9g", static_cast<double>(value)); }

// HRESULT is signed: without the cast to 32 unsigned bits, 0x80004005 would be logged as
// 0xffffffff80004005.
std::string HResultText(HRESULT hr) { return Hex(static_cast<uint32_t>(hr)); }

}  // namespace nullbackend
