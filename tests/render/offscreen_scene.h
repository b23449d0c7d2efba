// The demo's scene drawn offscreen through the Direct3D 11 layer, with the
// same objects, descriptions and calls as the program's device set-up, scene
// content and frame drawing, on a swap chain with no output window. Frames
// are read back through a staging texture (CopyResource + Map).
#ifndef BRIMORA_TESTS_RENDER_OFFSCREEN_SCENE_H
#define BRIMORA_TESTS_RENDER_OFFSCREEN_SCENE_H

#include <d3d11.h>

#include <cstdint>
#include <string>
#include <vector>

struct Rgba8Frame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // rows top to bottom, R G B A
  const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * width + x) * 4]; }
};

// Compiles `source` with D3DCompile; on failure the compiler's text goes to
// *error. The caller releases the blob.
ID3DBlob* CompileProgram(const char* source, const char* entry, const char* profile, std::string* error);

class OffscreenScene {
 public:
  OffscreenScene() = default;
  ~OffscreenScene();
  OffscreenScene(const OffscreenScene&) = delete;
  OffscreenScene& operator=(const OffscreenScene&) = delete;

  // A back buffer of width x height; the projection takes its aspect from
  // that size, as the program's does from the client area.
  bool Start(int width, int height, std::string* error);
  // One frame as the frame loop draws it, read back.
  bool Draw(int32_t time, int32_t sizex, int32_t sizey, int32_t count, Rgba8Frame* frame,
            std::string* error);

  // The GPU's sin or cos of each argument, as the bits of the float result,
  // computed by the same HLSL intrinsic the pixel program uses.
  bool EvaluateTrig(bool cosine, const std::vector<float>& args, std::vector<float>* results,
                    std::string* error);

  ID3D11Device* device() const { return device_; }
  ID3D11DeviceContext* context() const { return context_; }

 private:
  bool ReadBack(ID3D11Texture2D* texture, Rgba8Frame* frame, std::string* error);

  int width_ = 0, height_ = 0;
  IDXGISwapChain* swapChain_ = nullptr;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  ID3D11Texture2D* backBuffer_ = nullptr;
  ID3D11RenderTargetView* backBufferView_ = nullptr;
  ID3D11Texture2D* staging_ = nullptr;
  ID3D11Texture2D* depthTexture_ = nullptr;
  ID3D11DepthStencilView* depthView_ = nullptr;
  ID3D11DepthStencilState* depthState_ = nullptr;
  ID3D11RasterizerState* rasterState_ = nullptr;
  D3D11_VIEWPORT viewport_{};
  ID3D11Buffer* vertexBuffer_ = nullptr;
  ID3D11Buffer* indexBuffer_ = nullptr;
  ID3D11Buffer* transformBuffers_[3] = {};
  ID3D11Buffer* frameConstants_ = nullptr;
  ID3D11InputLayout* inputLayout_ = nullptr;
  ID3D11VertexShader* vertexShader_ = nullptr;
  ID3D11PixelShader* pixelShader_ = nullptr;

  // The trig probe: a 1-pixel-high target, one argument per column.
  bool StartProbe(std::string* error);
  ID3D11Texture2D* probeTarget_ = nullptr;
  ID3D11RenderTargetView* probeView_ = nullptr;
  ID3D11Texture2D* probeStaging_ = nullptr;
  ID3D11PixelShader* probeShader_ = nullptr;
  ID3D11Buffer* probeArgs_ = nullptr;
};

#endif
