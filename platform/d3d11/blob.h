// ID3DBlob: D3DCompile's code and message blobs, for every D3DCompile of the
// layer.
#ifndef BRIMORA_PLATFORM_D3D11_BLOB_H
#define BRIMORA_PLATFORM_D3D11_BLOB_H

#include <d3dcompiler.h>

#include <cstdint>
#include <string>
#include <vector>

#include "com_object.h"

namespace brimora::d3d {

class Blob final : public ComObject<ID3D10Blob> {
 public:
  explicit Blob(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.data(); }
  SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes_.size(); }

 protected:
  bool Implements(REFIID riid) const override { return riid == IID_ID3D10Blob; }

 private:
  std::vector<uint8_t> bytes_;
};

// A message blob: the text and its terminating zero (counted in the size).
inline ID3DBlob* TextBlob(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return new Blob(std::move(bytes));
}

// What every D3DCompile of the layer does first: clears both outputs (either
// may be null), then checks the arguments it cannot do without. S_OK, or
// E_INVALIDARG.
inline HRESULT BeginCompile(LPCVOID source, LPCSTR entryPoint, LPCSTR target, ID3DBlob** code,
                            ID3DBlob** errors) {
  if (code != nullptr) *code = nullptr;
  if (errors != nullptr) *errors = nullptr;
  if (source == nullptr || entryPoint == nullptr || target == nullptr || code == nullptr) {
    return E_INVALIDARG;
  }
  return S_OK;
}

}  // namespace brimora::d3d

#endif
