// Brimora platform layer: the DXGI subset the program calls (factory, adapter
// and output enumeration, the display-mode list, the swap chain's buffer and
// Present). Implemented by brimora_platform_vulkan on the desktop,
// brimora_platform_webgl in the browser (and brimora_platform_null).
#ifndef BRIMORA_PLATFORM_DXGI_H
#define BRIMORA_PLATFORM_DXGI_H

#include <windows.h>

// ---------------------------------------------------------------------------
// Formats (values as on Windows; only the ones the program and layer use).
enum DXGI_FORMAT {
  DXGI_FORMAT_UNKNOWN = 0,
  DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
  DXGI_FORMAT_R32G32B32_FLOAT = 6,
  DXGI_FORMAT_R32G32_FLOAT = 16,
  DXGI_FORMAT_R8G8B8A8_UNORM = 28,
  DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29,
  DXGI_FORMAT_D32_FLOAT = 40,
  DXGI_FORMAT_R32_FLOAT = 41,
  DXGI_FORMAT_R32_UINT = 42,
  DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
  DXGI_FORMAT_R16_UINT = 57,
  DXGI_FORMAT_B8G8R8A8_UNORM = 87,
  DXGI_FORMAT_B8G8R8A8_UNORM_SRGB = 91,
};

struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
};

enum DXGI_MODE_SCANLINE_ORDER {
  DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0,
  DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE = 1,
  DXGI_MODE_SCANLINE_ORDER_UPPER_FIELD_FIRST = 2,
  DXGI_MODE_SCANLINE_ORDER_LOWER_FIELD_FIRST = 3,
};

enum DXGI_MODE_SCALING {
  DXGI_MODE_SCALING_UNSPECIFIED = 0,
  DXGI_MODE_SCALING_CENTERED = 1,
  DXGI_MODE_SCALING_STRETCHED = 2,
};

struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
};

struct DXGI_SAMPLE_DESC {
  UINT Count;
  UINT Quality;
};

typedef UINT DXGI_USAGE;
#define DXGI_USAGE_SHADER_INPUT 0x00000010UL
#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x00000020UL
#define DXGI_USAGE_BACK_BUFFER 0x00000040UL

enum DXGI_SWAP_EFFECT {
  DXGI_SWAP_EFFECT_DISCARD = 0,
  DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
  DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
  DXGI_SWAP_EFFECT_FLIP_DISCARD = 4,
};

struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  UINT Flags;
};

// GetDisplayModeList flags.
#define DXGI_ENUM_MODES_INTERLACED 1UL
#define DXGI_ENUM_MODES_SCALING 2UL

// Result codes.
#define DXGI_STATUS_OCCLUDED ((HRESULT)0x087A0001u)
#define DXGI_ERROR_INVALID_CALL ((HRESULT)0x887A0001u)
#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887A0002u)
#define DXGI_ERROR_MORE_DATA ((HRESULT)0x887A0003u)
#define DXGI_ERROR_UNSUPPORTED ((HRESULT)0x887A0004u)
#define DXGI_ERROR_DEVICE_REMOVED ((HRESULT)0x887A0005u)
#define DXGI_ERROR_DEVICE_RESET ((HRESULT)0x887A0007u)
#define DXGI_ERROR_NOT_CURRENTLY_AVAILABLE ((HRESULT)0x887A0022u)

// ---------------------------------------------------------------------------
// Interfaces.
class IDXGIObject : public IUnknown {};

class IDXGIOutput : public IDXGIObject {
 public:
  // With pDesc null: *pNumModes receives the number of modes of EnumFormat.
  // Otherwise fills at most *pNumModes records and stores the number filled;
  // DXGI_ERROR_MORE_DATA when the array is too small for all of them.
  virtual HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT EnumFormat, UINT Flags,
                                                       UINT* pNumModes,
                                                       DXGI_MODE_DESC* pDesc) = 0;
};

class IDXGIAdapter : public IDXGIObject {
 public:
  // DXGI_ERROR_NOT_FOUND past the last output.
  virtual HRESULT STDMETHODCALLTYPE EnumOutputs(UINT Output, IDXGIOutput** ppOutput) = 0;
};

class IDXGIFactory : public IDXGIObject {
 public:
  // DXGI_ERROR_NOT_FOUND past the last adapter.
  virtual HRESULT STDMETHODCALLTYPE EnumAdapters(UINT Adapter, IDXGIAdapter** ppAdapter) = 0;
};

class IDXGISwapChain : public IDXGIObject {
 public:
  // SyncInterval 0 presents at once, 1 waits for the next vertical blank.
  virtual HRESULT STDMETHODCALLTYPE Present(UINT SyncInterval, UINT Flags) = 0;
  // Buffer 0 is the back buffer; riid IID_ID3D11Texture2D gives it as a
  // texture with one reference added for the caller.
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) = 0;
};

// {AEC22FB8-76F3-4639-9BE0-28EB43A67A2E}
inline constexpr IID IID_IDXGIObject = {0xaec22fb8, 0x76f3, 0x4639,
                                        {0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6, 0x7a, 0x2e}};
// {7B7166EC-21C7-44AE-B21A-C9AE321AE369}
inline constexpr IID IID_IDXGIFactory = {0x7b7166ec, 0x21c7, 0x44ae,
                                         {0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3, 0x69}};
// {2411E7E1-12AC-4CCF-BD14-9798E8534DC0}
inline constexpr IID IID_IDXGIAdapter = {0x2411e7e1, 0x12ac, 0x4ccf,
                                         {0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d, 0xc0}};
// {AE02EEDB-C735-4690-8D52-5A8DC20213AA}
inline constexpr IID IID_IDXGIOutput = {0xae02eedb, 0xc735, 0x4690,
                                        {0x8d, 0x52, 0x5a, 0x8d, 0xc2, 0x02, 0x13, 0xaa}};
// {310D36A0-D2E7-4C0A-AA04-6A9D23B8886A}
inline constexpr IID IID_IDXGISwapChain = {0x310d36a0, 0xd2e7, 0x4c0a,
                                           {0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8, 0x88, 0x6a}};

// Creates the factory; riid must be IID_IDXGIFactory.
BRIMORA_WINAPI_EXTERN HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** ppFactory);

#endif
