// What the render tests share besides the program's own drawing
// (offscreen_renderer.h): frames in memory, compiling a program for the
// layer's own tests, and the GPU's sine and cosine for the C++ model.
#ifndef BRIMORA_TESTS_RENDER_RENDER_SUPPORT_H
#define BRIMORA_TESTS_RENDER_RENDER_SUPPORT_H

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

// Gives the program's window (created hidden on first use) a client area of
// this size; the offscreen renderer and the program's set-up read it.
bool SizeProgramWindow(int width, int height, std::string* error);

// Draws one frame of the program offscreen (the renderer must be started
// with this size) with these constants and reads it back.
bool DrawProgramFrame(int32_t time, int32_t sizex, int32_t sizey, int32_t count, int width, int height,
                      Rgba8Frame* frame, std::string* error);

// Reads a whole R8G8B8A8 texture of the program's device back.
bool ReadProgramTexture(ID3D11Texture2D* texture, Rgba8Frame* frame, std::string* error);

// The GPU's sin or cos of each argument, computed by the same HLSL intrinsic
// the pixel program uses, on a device of the probe's own (D3D11CreateDevice)
// on the same Vulkan driver.
class TrigProbe {
 public:
  TrigProbe() = default;
  ~TrigProbe();
  TrigProbe(const TrigProbe&) = delete;
  TrigProbe& operator=(const TrigProbe&) = delete;

  bool Evaluate(bool cosine, const std::vector<float>& args, std::vector<float>* results, std::string* error);

 private:
  bool Start(std::string* error);

  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  ID3D11Texture2D* target_ = nullptr;
  ID3D11RenderTargetView* view_ = nullptr;
  ID3D11Buffer* vertices_ = nullptr;
  ID3D11Buffer* indices_ = nullptr;
  ID3D11Buffer* args_ = nullptr;
  ID3D11InputLayout* layout_ = nullptr;
  ID3D11VertexShader* vertexShader_ = nullptr;
  ID3D11PixelShader* pixelShader_ = nullptr;
};

// One probe for the whole process (its device lives until the process ends).
TrigProbe& SharedTrigProbe();

#endif
