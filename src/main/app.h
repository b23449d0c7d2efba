// The program's process-wide state and operations, shared between the files
// of src/main. Everything here runs on the main thread; the audio thread
// (src/audio/audio_thread.h) shares nothing with it.
#ifndef BRIMORA_SRC_MAIN_APP_H
#define BRIMORA_SRC_MAIN_APP_H

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

#include <cstdint>

#include "matrix_math.h"

// Releases an interface if it is set and empties the pointer.
template <typename T>
void SafeRelease(T*& object) {
  if (object) {
    object->Release();
    object = nullptr;
  }
}

// ---- Start-up and frame loop (entry_point.cpp, frame_loop.cpp) -------------
extern int32_t g_ScreenWidth;  // chosen resolution: 1280 x 720 or 1920 x 1080
extern int32_t g_ScreenHeight;
extern uint32_t g_StartTimeMs;  // timeGetTime right after the prompt's answer
extern float g_ElapsedMs;       // accumulated frame time since the loop started

// Drains the message queue and draws one frame whenever it is empty, until
// WM_QUIT arrives; returns its wParam. SPACE ends the process with -1.
int32_t RunFrameLoop();

// ---- Window (app_window.cpp) -------------------------------------------------
extern HWND g_WindowHandle;

// Registers the class, creates the window with a client area of the chosen
// size and shows it. 0 on success, -1 on failure.
int32_t CreateAppWindow(HINSTANCE hInstance, int cmdShow);
LRESULT CALLBACK MainWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Device (refresh_rate.cpp, device_descriptions.cpp, device.cpp) ------------
extern ID3D11Device* g_d3dDevice;
extern ID3D11DeviceContext* g_d3dDeviceContext;
extern IDXGISwapChain* g_dxgiSwapChain;
extern ID3D11RenderTargetView* g_d3dBackBufferView;
extern ID3D11Texture2D* g_d3dDepthTexture;
extern ID3D11DepthStencilView* g_d3dDepthView;
extern ID3D11DepthStencilState* g_d3dDepthState;
extern ID3D11RasterizerState* g_d3dRasterState;
extern D3D11_VIEWPORT g_ScreenViewport;

// Descriptions of the device-level objects (device_descriptions.cpp): the
// swap chain (R8G8B8A8, one buffer, windowed, discard), the D24S8 depth
// texture, the depth-stencil state (depth LESS, no stencil), the rasterizer
// state (solid, back faces culled, clockwise front) and the viewport.
DXGI_SWAP_CHAIN_DESC DescribeSwapChain(uint32_t width, uint32_t height, DXGI_RATIONAL refreshRate,
                                       HWND outputWindow);
D3D11_TEXTURE2D_DESC DescribeDepthTexture(uint32_t width, uint32_t height);
D3D11_DEPTH_STENCIL_DESC DescribeDepthStencilState();
D3D11_RASTERIZER_DESC DescribeRasterizerState();
D3D11_VIEWPORT DescribeViewport(uint32_t width, uint32_t height);

// The creation steps of the device set-up, each into the globals above, for
// a window's swap chain or for an offscreen target alike:
//  - the device, its immediate context and a swap chain of this description,
//    asked for levels 11.1 down to 10.0, and once more without 11.1 when the
//    first call answers E_INVALIDARG; returns the (last) call's result;
//  - the render target view on the colour texture (g_d3dBackBufferView);
//  - the depth texture and view, the two states and the viewport for a
//    target of this size; a failed depth-stencil state is no failure.
HRESULT CreateDeviceAndSwapChain(const DXGI_SWAP_CHAIN_DESC& swapChainDesc);
HRESULT CreateBackBufferView(ID3D11Texture2D* colourTexture);
HRESULT CreateDepthBufferAndStates(uint32_t width, uint32_t height);

// The refresh rate of the last listed display mode of the given size on the
// first output of the first adapter; 0/1 when none has that size. A failure
// shows a "Query Refresh Rate" box and ends the process with -1.
DXGI_RATIONAL QueryRefreshRate(uint32_t width, uint32_t height);
// Creates the device-level objects for the window's client size. 0 on
// success, -1 at the first failure (objects created so far stay).
int32_t SetUpDevice();
// Releases whatever device-level objects exist, in a fixed order.
void ReleaseDevice();

// ---- Scene content (scene_content.cpp) ------------------------------------------
struct QuadVertex {
  float position[3];
  float color[3];
};
static_assert(sizeof(QuadVertex) == 24, "QuadVertex must be 24 bytes");

extern const QuadVertex g_QuadVertices[8];
extern const uint16_t g_QuadIndices[6];

extern ID3D11Buffer* g_d3dQuadVertexBuffer;
extern ID3D11Buffer* g_d3dQuadIndexBuffer;
extern ID3D11Buffer* g_d3dTransformBuffers[3];  // projection, view, world
extern ID3D11Buffer* g_d3dFrameConstantBuffer;
extern ID3D11InputLayout* g_d3dQuadInputLayout;
extern ID3D11VertexShader* g_d3dQuadVertexShader;
extern ID3D11PixelShader* g_d3dFractalPixelShader;
extern Matrix4x4 g_ProjectionTransform;

// Creates the quad, the constant buffers, both shader programs and the input
// layout, and uploads the projection. False on failure; a pixel program that
// does not compile shows the compiler's text and ends the process with -1.
bool LoadSceneContent();
void ReleaseSceneContent();

// ---- Drawing (frame_drawing.cpp) ----------------------------------------------
extern float g_WorldRotationDegrees;
extern Matrix4x4 g_ViewTransform;
extern Matrix4x4 g_WorldTransform;

void UpdateTransforms();
// Draws the quad and presents with sync interval 1; returns Present's result.
HRESULT DrawFrame();

#endif
