// D3DCompile in the browser: no compiler runs here. Every HLSL text the
// program compiles was translated at build time (translate_shaders.py);
// D3DCompile returns the translation whose source text, entry point and
// target profile equal the caller's byte for byte, as the layer's code
// container (shader_code.h) with GLSL ES 3.00 as its program. Any other text
// fails with E_FAIL and a message saying so.
#include <d3dcompiler.h>

#include <cstring>
#include <string>

#include "blob.h"
#include "shader_code.h"
#include "shader_table.h"

namespace {

using brimora::webgl::TranslatedProgram;

const TranslatedProgram* FindIn(const TranslatedProgram* table, size_t count, const void* source, size_t size,
                                const char* entry, const char* target) {
  for (size_t i = 0; i < count; ++i) {
    const TranslatedProgram& p = table[i];
    if (p.sourceSize == size && std::memcmp(p.source, source, size) == 0 &&
        std::strcmp(p.entryPoint, entry) == 0 && std::strcmp(p.target, target) == 0) {
      return &p;
    }
  }
  return nullptr;
}

// The extra table, if one was registered (zero-initialised before any
// static initialiser runs, so registration order does not matter).
const brimora::webgl::TranslatedProgram* g_extraPrograms = nullptr;
size_t g_extraProgramCount = 0;

const TranslatedProgram* Find(const void* source, size_t size, const char* entry, const char* target) {
  using namespace brimora::webgl;
  const TranslatedProgram* p =
      FindIn(kTranslatedPrograms, kTranslatedProgramCount, source, size, entry, target);
  if (p == nullptr && g_extraPrograms != nullptr) {
    p = FindIn(g_extraPrograms, g_extraProgramCount, source, size, entry, target);
  }
  return p;
}

}  // namespace

void brimora::webgl::RegisterExtraTranslatedPrograms(const TranslatedProgram* programs, size_t count) {
  g_extraPrograms = programs;
  g_extraProgramCount = count;
}

HRESULT WINAPI D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName,
                          const D3D_SHADER_MACRO* pDefines, ID3DInclude* /*pInclude*/,
                          LPCSTR pEntrypoint, LPCSTR pTarget, UINT /*Flags1*/, UINT /*Flags2*/,
                          ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs) {
  HRESULT checked = brimora::d3d::BeginCompile(pSrcData, pEntrypoint, pTarget, ppCode, ppErrorMsgs);
  if (FAILED(checked)) return checked;
  auto fail = [&](const std::string& message) {
    if (ppErrorMsgs != nullptr) {
      std::string name = pSourceName != nullptr ? pSourceName : "(source)";
      *ppErrorMsgs = brimora::d3d::TextBlob(name + ": error: " + message);
    }
    return E_FAIL;
  };
  // Macros would change the text; the table holds the texts as they stand.
  if (pDefines != nullptr && pDefines->Name != nullptr) {
    return fail("macro definitions are not supported by the web build's shader table");
  }
  const TranslatedProgram* p = Find(pSrcData, SrcDataSize, pEntrypoint, pTarget);
  if (p == nullptr) {
    return fail(std::string("this text with entry point '") + pEntrypoint + "' and target '" + pTarget +
                "' was not translated when the web build was made; the browser can only run the "
                "shader programs translated then");
  }
  if (p->glsl == nullptr) {
    return fail(std::string("the build could not translate this program to GLSL ES 3.00: ") +
                (p->error != nullptr ? p->error : "unknown reason"));
  }

  brimora::d3d::ShaderCode code;
  code.stage = std::strncmp(pTarget, "vs_", 3) == 0 ? brimora::d3d::ShaderStage::Vertex
                                                    : brimora::d3d::ShaderStage::Pixel;
  code.entryPoint = pEntrypoint;
  for (size_t i = 0; i < p->inputCount; ++i) {
    const auto& in = p->inputs[i];
    code.inputs.push_back({in.semantic, in.semanticIndex, in.location, in.components});
  }
  for (size_t i = 0; i < p->blockCount; ++i) {
    const auto& b = p->blocks[i];
    code.blocks.push_back({b.reg, b.byteSize, b.name});
  }
  code.program.assign(p->glsl, p->glsl + std::strlen(p->glsl));
  *ppCode = new brimora::d3d::Blob(brimora::d3d::SerializeShaderCode(code));
  return S_OK;
}
