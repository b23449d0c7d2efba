// Per-frame camera upload and drawing: the view and world matrices, then the
// whole pipeline bound again, the quad drawn and the frame presented.
#include <windows.h>
#include <d3d11.h>

#include "app.h"
#include "assertion.h"
#include "matrix_math.h"

// In degrees; UpdateTransforms turns it into radians, so 90 becomes about 1.5708.
float g_WorldRotationDegrees = 0.0f;
// Aligned SSE loads and stores need 16-byte addresses, and the math helpers rely on SSE.
alignas(16) Matrix4x4 g_ViewTransform = {};
alignas(16) Matrix4x4 g_WorldTransform = {};

namespace {

// The w component separates points (1) from directions (0). Eye plus direction is (0, 0, 0), so
// the camera looks straight at the origin from 3.4 units away.
const Vector4 kCameraEye = {0.0f, 0.0f, -3.4f, 1.0f};
const Vector4 kCameraDirection = {0.0f, 0.0f, 3.4f, 0.0f};
const Vector4 kCameraUp = {0.0f, 1.0f, 0.0f, 0.0f};
// Length is about 1.414, not 1, so RotationFromAxis has to accept an unnormalised axis.
const Vector4 kWorldRotationAxis = {0.0f, 1.0f, 1.0f, 0.0f};
const float kDegreesToRadians = 0.017453292f;
// Red, green, blue, alpha; stored in the 8-bit back buffer as 100, 149, 237, 255.
const FLOAT kBackgroundClearColor[4] = {0.392156899f, 0.584313750f, 0.929411829f, 1.0f};

const UINT kQuadVertexStride = static_cast<UINT>(sizeof(QuadVertex));
const UINT kQuadVertexOffset = 0;

}  // namespace

// Refreshes buffers 1 and 2 only; the projection in buffer 0 is uploaded by LoadSceneContent. Run
// it before DrawFrame, or the quad is drawn with the previous matrices.
void UpdateTransforms() {
  g_ViewTransform = ViewFromEyeDirection(kCameraEye, kCameraDirection, kCameraUp);
  g_d3dDeviceContext->UpdateSubresource(g_d3dTransformBuffers[1], 0, nullptr, &g_ViewTransform, 0,
                                        0);

  const float angle = g_WorldRotationDegrees * kDegreesToRadians;
  g_WorldTransform = RotationFromAxis(kWorldRotationAxis, angle);
  g_d3dDeviceContext->UpdateSubresource(g_d3dTransformBuffers[2], 0, nullptr, &g_WorldTransform, 0,
                                        0);
}

HRESULT DrawFrame() {
  BRIMORA_ASSERT(g_d3dDevice, "g_d3dDevice");
  BRIMORA_ASSERT(g_d3dDeviceContext, "g_d3dDeviceContext");

  g_d3dDeviceContext->ClearRenderTargetView(g_d3dBackBufferView, kBackgroundClearColor);
  // 1.0 is the farthest depth, so under the LESS test the first fragment nearer than that passes.
  g_d3dDeviceContext->ClearDepthStencilView(g_d3dDepthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL,
                                            1.0f, 0);

  g_d3dDeviceContext->IASetVertexBuffers(0, 1, &g_d3dQuadVertexBuffer, &kQuadVertexStride,
                                         &kQuadVertexOffset);
  g_d3dDeviceContext->IASetInputLayout(g_d3dQuadInputLayout);
  // The 16-bit format must match the uint16_t elements of g_QuadIndices.
  g_d3dDeviceContext->IASetIndexBuffer(g_d3dQuadIndexBuffer, DXGI_FORMAT_R16_UINT, 0);
  g_d3dDeviceContext->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);

  g_d3dDeviceContext->VSSetShader(g_d3dQuadVertexShader, nullptr, 0);
  // Projection, view and world to slots 0, 1 and 2 in one call.
  g_d3dDeviceContext->VSSetConstantBuffers(0, 3, g_d3dTransformBuffers);

  g_d3dDeviceContext->RSSetState(g_d3dRasterState);
  g_d3dDeviceContext->RSSetViewports(1, &g_ScreenViewport);

  g_d3dDeviceContext->PSSetShader(g_d3dFractalPixelShader, nullptr, 0);

  g_d3dDeviceContext->OMSetRenderTargets(1, &g_d3dBackBufferView, g_d3dDepthView);
  // A null state (its creation failed) selects the default one.
  g_d3dDeviceContext->OMSetDepthStencilState(g_d3dDepthState, 1);

  // Six indices make two triangles and use up g_QuadIndices exactly.
  g_d3dDeviceContext->DrawIndexed(6, 0, 0);

  return g_dxgiSwapChain->Present(1, 0);
}
