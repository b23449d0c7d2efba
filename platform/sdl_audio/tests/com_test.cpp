// COM start-up and engine creation: the results the audio thread relies on.
#include <gtest/gtest.h>
#include <objbase.h>
#include <xaudio2.h>

#include <thread>

namespace {

// {00000000-0000-0000-0000-000000000001}: no class of ours.
constexpr CLSID kUnknownClass = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

TEST(Com, CreatingTheEngineNeedsCoInitializeOnTheCallingThread) {
  // Starts non-null so that the null check below proves the failed call wrote the output itself.
  void* engine = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2, &engine),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(engine, nullptr);

  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // S_FALSE still adds to this thread's count, while the refused change of mode on the next call
  // does not: the count stands at two, which the two CoUninitialize calls below bring back to
  // zero.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);

  // Another thread has its own count.
  HRESULT other = S_OK;
  // Joined at once, so `other` is written before it is read.
  std::thread([&] {
    void* p = nullptr;
    other = CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2, &p);
  }).join();
  EXPECT_EQ(other, CO_E_NOTINITIALIZED);

  ASSERT_EQ(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2, &engine),
            S_OK);
  ASSERT_NE(engine, nullptr);
  // Zero left after one Release shows that creation handed out exactly one reference.
  EXPECT_EQ(static_cast<IXAudio2*>(engine)->Release(), 0u);

  // Two CoInitializeEx successes need two CoUninitialize calls.
  CoUninitialize();
  EXPECT_EQ(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2, &engine),
            S_OK);
  static_cast<IXAudio2*>(engine)->Release();
  CoUninitialize();
  EXPECT_EQ(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2, &engine),
            CO_E_NOTINITIALIZED);
}

TEST(Com, RefusedRequestsLeaveTheOutputNull) {
  ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
  // The ids are held by reference, so whatever a row names, such as kNotAnInterface, has to
  // outlive the table.
  struct Case {
    const CLSID& clsid;
    bool outer;
    DWORD context;
    const IID& iid;
    HRESULT expected;
  };
  const IID kNotAnInterface = kUnknownClass;
  IUnknown* outer = nullptr;
  void* anything = nullptr;
  // A real object to pass as the outer one, so that the aggregation row is not refused over a bad
  // pointer.
  ASSERT_EQ(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &anything),
            S_OK);
  outer = static_cast<IUnknown*>(anything);
  // Each row spoils one argument of a request that otherwise succeeds, which ties the expected
  // code to that argument.
  const Case cases[] = {
      {kUnknownClass, false, CLSCTX_INPROC_SERVER, IID_IXAudio2, REGDB_E_CLASSNOTREG},
      {CLSID_XAudio2, false, CLSCTX_LOCAL_SERVER, IID_IXAudio2, REGDB_E_CLASSNOTREG},
      {CLSID_XAudio2, true, CLSCTX_INPROC_SERVER, IID_IXAudio2, CLASS_E_NOAGGREGATION},
      {CLSID_XAudio2, false, CLSCTX_INPROC_SERVER, kNotAnInterface, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    void* result = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(c.clsid, c.outer ? outer : nullptr, c.context, c.iid, &result),
              c.expected);
    EXPECT_EQ(result, nullptr);
  }
  EXPECT_EQ(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_ALL, IID_IXAudio2, nullptr), E_POINTER);
  // Zero here also shows that the refused aggregation kept no reference to the outer object.
  EXPECT_EQ(outer->Release(), 0u);
  CoUninitialize();
}

TEST(Com, EngineReferenceCountsAndInterfaces) {
  ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
  void* p = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2, &p), S_OK);
  auto* engine = static_cast<IXAudio2*>(p);
  void* unknown = nullptr;
  // The count is 1 from creation and 2 after this query; AddRef then makes it 3, and the three
  // releases, one of them through `unknown`, return 2, 1 and 0.
  ASSERT_EQ(engine->QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(engine));
  EXPECT_EQ(engine->AddRef(), 3u);
  EXPECT_EQ(engine->Release(), 2u);
  EXPECT_EQ(static_cast<IUnknown*>(unknown)->Release(), 1u);
  EXPECT_EQ(engine->Release(), 0u);
  CoUninitialize();
}

}  // namespace
