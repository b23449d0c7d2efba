// The scene content: the screen quad, the constant buffers behind the vertex
// program's transform blocks and the pixel program's `mybuffer`, the two
// compiled shader programs and the input layout; and the projection, uploaded
// once from the client area's aspect.
#include <windows.h>
#include <d3d11.h>
#include <d3dcompiler.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app.h"
#include "assertion.h"
#include "frame_clock.h"
#include "matrix_math.h"
#include "shader_sources.h"

// Four corners of the quad at z = -1, then four unused records: the vertex
// buffer is always 192 bytes.
const QuadVertex g_QuadVertices[8] = {
    {{-1.77f, -1.0f, -1.0f}, {1.0f, 0.0f, 0.0f}}, {{-1.77f, 1.0f, -1.0f}, {0.0f, 1.0f, 0.0f}},
    {{1.77f, 1.0f, -1.0f}, {0.0f, 0.0f, 1.0f}},   {{1.77f, -1.0f, -1.0f}, {0.0f, 1.0f, 1.0f}},
    {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},     {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},     {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
};

// Two clockwise triangles: (bottom-left, top-left, top-right) and
// (bottom-left, top-right, bottom-right).
const uint16_t g_QuadIndices[6] = {0, 1, 2, 0, 2, 3};

ID3D11Buffer* g_d3dQuadVertexBuffer = nullptr;
ID3D11Buffer* g_d3dQuadIndexBuffer = nullptr;
ID3D11Buffer* g_d3dTransformBuffers[3] = {nullptr, nullptr, nullptr};
ID3D11Buffer* g_d3dFrameConstantBuffer = nullptr;
ID3D11InputLayout* g_d3dQuadInputLayout = nullptr;
ID3D11VertexShader* g_d3dQuadVertexShader = nullptr;
ID3D11PixelShader* g_d3dFractalPixelShader = nullptr;
alignas(16) Matrix4x4 g_ProjectionTransform = {};

namespace {

const float kFieldOfViewY = 0.785398185f;  // pi / 4
const float kNearZ = 0.1f;
const float kFarZ = 100.0f;

const char kPixelShaderCaption[] = "ERROR: Pixel Shader Compiler can not compile hlsl code!";
// Shown when the compiler fails without returning any message.
const char kNoCompilerMessage[] = "The compiler returned no message.";

D3D11_BUFFER_DESC DescribeBuffer(UINT byteWidth, UINT bindFlags) {
  D3D11_BUFFER_DESC desc = {};
  desc.ByteWidth = byteWidth;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = bindFlags;
  desc.CPUAccessFlags = 0;
  desc.MiscFlags = 0;
  desc.StructureByteStride = 0;
  return desc;
}

// Shows the pixel program's compiler messages and ends the process. The text
// is taken within the blob's size, so a message without a terminating zero is
// still shown whole and never read past.
[[noreturn]] void FailPixelShaderCompilation(ID3DBlob* errorMessages) {
  std::string text;
  if (errorMessages && errorMessages->GetBufferPointer() && errorMessages->GetBufferSize() > 0) {
    const char* begin = static_cast<const char*>(errorMessages->GetBufferPointer());
    text.assign(begin, errorMessages->GetBufferSize());
    const size_t end = text.find('\0');
    if (end != std::string::npos) {
      text.resize(end);
    }
  }
  if (text.empty()) {
    text = kNoCompilerMessage;
  }
  MessageBoxA(nullptr, text.c_str(), kPixelShaderCaption, MB_OK);
  std::exit(-1);
}

}  // namespace

bool LoadSceneContent() {
  BRIMORA_ASSERT(g_d3dDevice, "g_d3dDevice");

  D3D11_BUFFER_DESC vertexBufferDesc =
      DescribeBuffer(static_cast<UINT>(sizeof(g_QuadVertices)), D3D11_BIND_VERTEX_BUFFER);
  D3D11_SUBRESOURCE_DATA vertexData = {};
  vertexData.pSysMem = g_QuadVertices;
  vertexData.SysMemPitch = 0;
  vertexData.SysMemSlicePitch = 0;
  if (FAILED(g_d3dDevice->CreateBuffer(&vertexBufferDesc, &vertexData, &g_d3dQuadVertexBuffer))) {
    return false;
  }

  D3D11_BUFFER_DESC indexBufferDesc =
      DescribeBuffer(static_cast<UINT>(sizeof(g_QuadIndices)), D3D11_BIND_INDEX_BUFFER);
  D3D11_SUBRESOURCE_DATA indexData = {};
  indexData.pSysMem = g_QuadIndices;
  indexData.SysMemPitch = 0;
  indexData.SysMemSlicePitch = 0;
  if (FAILED(g_d3dDevice->CreateBuffer(&indexBufferDesc, &indexData, &g_d3dQuadIndexBuffer))) {
    return false;
  }

  D3D11_BUFFER_DESC transformBufferDesc =
      DescribeBuffer(static_cast<UINT>(sizeof(Matrix4x4)), D3D11_BIND_CONSTANT_BUFFER);
  for (ID3D11Buffer*& transformBuffer : g_d3dTransformBuffers) {
    if (FAILED(g_d3dDevice->CreateBuffer(&transformBufferDesc, nullptr, &transformBuffer))) {
      return false;
    }
  }

  D3D11_BUFFER_DESC frameConstantDesc =
      DescribeBuffer(static_cast<UINT>(sizeof(FrameConstants)), D3D11_BIND_CONSTANT_BUFFER);
  if (FAILED(g_d3dDevice->CreateBuffer(&frameConstantDesc, nullptr, &g_d3dFrameConstantBuffer))) {
    return false;
  }

  // Bound once here, for the whole run; the frame loop rewrites its contents.
  g_d3dDeviceContext->PSSetConstantBuffers(0, 1, &g_d3dFrameConstantBuffer);

  ID3DBlob* vertexShaderCode = nullptr;
  ID3DBlob* errorMessages = nullptr;
  if (FAILED(D3DCompile(g_VertexShaderSource, std::strlen(g_VertexShaderSource), nullptr, nullptr,
                        nullptr, "SimpleVertexShader", "vs_4_0", D3DCOMPILE_OPTIMIZATION_LEVEL3, 0,
                        &vertexShaderCode, &errorMessages))) {
    return false;
  }
  SafeRelease(errorMessages);

  if (FAILED(g_d3dDevice->CreateVertexShader(vertexShaderCode->GetBufferPointer(),
                                             vertexShaderCode->GetBufferSize(), nullptr,
                                             &g_d3dQuadVertexShader))) {
    return false;
  }

  const D3D11_INPUT_ELEMENT_DESC inputElements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  // The layout is checked against the vertex program's input signature, so
  // its code is kept until here.
  if (FAILED(g_d3dDevice->CreateInputLayout(inputElements, 2, vertexShaderCode->GetBufferPointer(),
                                            vertexShaderCode->GetBufferSize(),
                                            &g_d3dQuadInputLayout))) {
    return false;
  }
  SafeRelease(vertexShaderCode);

  ID3DBlob* pixelShaderCode = nullptr;
  if (FAILED(D3DCompile(g_PixelShaderSource, std::strlen(g_PixelShaderSource), nullptr, nullptr,
                        nullptr, "SimplePixelShader", "ps_4_0", D3DCOMPILE_OPTIMIZATION_LEVEL3, 0,
                        &pixelShaderCode, &errorMessages))) {
    FailPixelShaderCompilation(errorMessages);
  }
  SafeRelease(errorMessages);

  if (FAILED(g_d3dDevice->CreatePixelShader(pixelShaderCode->GetBufferPointer(),
                                            pixelShaderCode->GetBufferSize(), nullptr,
                                            &g_d3dFractalPixelShader))) {
    return false;
  }
  SafeRelease(pixelShaderCode);

  // The projection follows the client area as it is now; nothing recomputes
  // it later.
  RECT clientRect;
  GetClientRect(g_WindowHandle, &clientRect);
  const float aspect = static_cast<float>(clientRect.right - clientRect.left) /
                       static_cast<float>(clientRect.bottom - clientRect.top);
  g_ProjectionTransform = ProjectionFromVerticalFov(kFieldOfViewY, aspect, kNearZ, kFarZ);
  g_d3dDeviceContext->UpdateSubresource(g_d3dTransformBuffers[0], 0, nullptr,
                                        &g_ProjectionTransform, 0, 0);

  return true;
}

void ReleaseSceneContent() {
  SafeRelease(g_d3dTransformBuffers[0]);
  SafeRelease(g_d3dTransformBuffers[1]);
  SafeRelease(g_d3dTransformBuffers[2]);
  SafeRelease(g_d3dFrameConstantBuffer);
  SafeRelease(g_d3dQuadIndexBuffer);
  SafeRelease(g_d3dQuadVertexBuffer);
  SafeRelease(g_d3dQuadInputLayout);
  SafeRelease(g_d3dQuadVertexShader);
  SafeRelease(g_d3dFractalPixelShader);
}
