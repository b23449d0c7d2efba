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

}  // namespace brimora::d3d

#endif
