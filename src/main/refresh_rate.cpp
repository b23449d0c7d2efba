// The refresh rate of the display mode that matches a size, asked of DXGI so
// that the swap chain can be described with it.
#include <windows.h>
#include <dxgi.h>

#include <cstdint>
#include <cstdlib>

#include "app.h"

namespace {

// Shows which step of the query failed and ends the process: nothing after
// the query may run without a refresh rate. What the query holds goes with
// the process.
[[noreturn]] void FailRefreshRateQuery(const char* text) {
  MessageBoxA(nullptr, text, "Query Refresh Rate", MB_OK);
  std::exit(-1);
}

}  // namespace

DXGI_RATIONAL QueryRefreshRate(uint32_t width, uint32_t height) {
  IDXGIFactory* factory = nullptr;
  if (FAILED(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)))) {
    FailRefreshRateQuery("Could not create DXGIFactory instance.");
  }

  IDXGIAdapter* adapter = nullptr;
  if (FAILED(factory->EnumAdapters(0, &adapter))) {
    FailRefreshRateQuery("Failed to enumerate adapters.");
  }

  IDXGIOutput* output = nullptr;
  if (FAILED(adapter->EnumOutputs(0, &output))) {
    FailRefreshRateQuery("Failed to enumerate adapter outputs.");
  }

  // The list is asked in B8G8R8A8 with interlaced modes included, first for
  // its length, then for the records.
  UINT numDisplayModes = 0;
  if (FAILED(output->GetDisplayModeList(DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_ENUM_MODES_INTERLACED,
                                        &numDisplayModes, nullptr))) {
    FailRefreshRateQuery("Failed to query display mode list.");
  }

  const UINT allocatedModes = numDisplayModes;
  DXGI_MODE_DESC* displayModeList = new DXGI_MODE_DESC[allocatedModes];
  if (FAILED(output->GetDisplayModeList(DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_ENUM_MODES_INTERLACED,
                                        &numDisplayModes, displayModeList))) {
    FailRefreshRateQuery("Failed to query display mode list.");
  }

  // Every matching mode replaces the result, so the last one listed wins.
  // Only the records filled (and never more than were allocated) are read.
  DXGI_RATIONAL refreshRate = {0, 1};
  const UINT filledModes = numDisplayModes < allocatedModes ? numDisplayModes : allocatedModes;
  for (UINT i = 0; i < filledModes; ++i) {
    if (displayModeList[i].Width == width && displayModeList[i].Height == height) {
      refreshRate = displayModeList[i].RefreshRate;
    }
  }

  delete[] displayModeList;
  output->Release();
  adapter->Release();
  factory->Release();
  return refreshRate;
}
