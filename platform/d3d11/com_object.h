// Reference counting and QueryInterface shared by every COM-shaped object of
// the Direct3D 11 / DXGI layer. Each object starts with one reference (the creator's);
// Release returns the count left and deletes the object at zero.
#ifndef BRIMORA_PLATFORM_D3D11_COM_OBJECT_H
#define BRIMORA_PLATFORM_D3D11_COM_OBJECT_H

#include <windows.h>

#include <atomic>
#include <initializer_list>

namespace brimora::d3d {

template <class Interface>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || Implements(riid)) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  ~ComObject() override = default;
  // Whether riid names Interface or one of its bases (besides IUnknown).
  virtual bool Implements(REFIID riid) const = 0;
  static bool AnyOf(REFIID riid, std::initializer_list<const IID*> ids) {
    for (const IID* id : ids) {
      if (riid == *id) return true;
    }
    return false;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace brimora::d3d

#endif
