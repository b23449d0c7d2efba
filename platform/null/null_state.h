// Internal state of the null backend, shared by its source files.
#ifndef BRIMORA_PLATFORM_NULL_STATE_H
#define BRIMORA_PLATFORM_NULL_STATE_H

#include <windows.h>
#include <dxgi.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "null_backend.h"

namespace nullbackend {

// Every object the backend hands out; kept in a registry while it lives, so
// tests can see what was never released.
class Tracked {
 public:
  explicit Tracked(const char* kind);
  virtual ~Tracked();
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;

  const std::string& Label() const { return label_; }
  ULONG References() const { return references_; }
  ULONG AddReference() { return ++references_; }
  // Returns the count left; the caller deletes the object at 0.
  ULONG DropReference() { return --references_; }

 private:
  std::string label_;
  ULONG references_ = 1;
};

// IUnknown for one interface, with logged Release.
template <typename Interface>
class ComObject : public Interface, public Tracked {
 public:
  explicit ComObject(const char* kind) : Tracked(kind) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    if (riid == IID_IUnknown) {
      *ppvObject = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddReference(); }
  ULONG STDMETHODCALLTYPE Release() override;
};

struct QueuedMessage {
  bool emptyPeek = false;
  bool toMainWindow = false;
  MSG msg = {};
};

struct Window {
  WNDPROC procedure = nullptr;
  int width = 0;
  int height = 0;
  bool destroyed = false;
};

struct CompileOutcome {
  HRESULT result = S_OK;
  std::string messages;
  bool zeroTerminated = true;
};

struct Failure {
  std::string name;
  int32_t result;
  int remaining;  // calls of `name` still to pass before it fires
};

struct Exit {
  std::string name;
  int remaining;
  int status;
};

struct State {
  std::vector<std::string> calls;
  std::vector<Failure> failures;
  std::vector<Exit> exits;

  std::deque<int> messageBoxAnswers;
  std::deque<uint32_t> times;
  bool timeStarted = false;
  uint32_t lastTime = 1000;
  uint32_t timeStep = 16;
  std::map<int, std::deque<SHORT>> keyStates;
  std::deque<QueuedMessage> messages;

  std::map<DWORD, bool> processorFeatures;
  std::vector<DXGI_MODE_DESC> displayModes;
  bool clientRectFixed = false;
  RECT clientRect = {};

  std::map<std::string, CompileOutcome> compileOutcomes;
  std::deque<UINT32> buffersQueued;
  UINT32 simulatedQueue = 0;

  std::map<std::string, WNDPROC> windowClasses;
  std::map<uintptr_t, Window> windows;
  uintptr_t lastWindow = 0;
  uintptr_t nextWindow = 0x20001;
  const PAINTSTRUCT* lastPaint = nullptr;

  LPTHREAD_START_ROUTINE lastThreadStart = nullptr;
  std::map<std::string, int> labelCounters;
  std::vector<Tracked*> live;
  std::map<const void*, int> audioData;
};

State& S();

// True when an armed failure fires for this call of `name`; *result gets it.
bool TakeFailure(const char* name, int32_t* result);
// Appends a log line, then ends the process if an exit is armed for it.
void Record(const std::string& line);

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Quote(const char* text);
std::string Hex(uint64_t value);
std::string Bool(BOOL value);
std::string FloatText(float value);
std::string HResultText(HRESULT hr);

template <typename T>
std::string LabelOf(T* object) {
  if (!object) return "null";
  Tracked* tracked = dynamic_cast<Tracked*>(object);
  return tracked ? tracked->Label() : std::string("foreign");
}

template <typename Interface>
ULONG STDMETHODCALLTYPE ComObject<Interface>::Release() {
  const ULONG left = DropReference();
  Record("Release(" + Label() + ") -> " + std::to_string(left));
  if (left == 0) delete this;
  return left;
}

}  // namespace nullbackend

#endif
