// D3DCompile on glslang (brimora_hlsl): the compiled "bytecode" is the
// container of shader_code.h, and messages come back as zero-terminated text.
#include <d3dcompiler.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "blob.h"
#include "hlsl_compiler.h"
#include "shader_code.h"
#include "run_stats.h"

namespace brimora::d3d {
namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF, which a plain char can hold.
std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Zero rows marks a scalar or vector, whose count is in columns alone: a float3 gives 3, a
// float4x4 gives 4 * 4 = 16.
uint32_t Components(const HlslTypeInfo& type) {
  return type.rows == 0 ? type.columns : type.rows * type.columns;
}

}  // namespace
}  // namespace brimora::d3d

using brimora::d3d::ShaderCode;

HRESULT WINAPI D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR /*pSourceName*/,
                          const D3D_SHADER_MACRO* pDefines, ID3DInclude* /*pInclude*/,
                          LPCSTR pEntrypoint, LPCSTR pTarget, UINT /*Flags1*/, UINT /*Flags2*/,
                          ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs) {
  HRESULT checked = brimora::d3d::BeginCompile(pSrcData, pEntrypoint, pTarget, ppCode, ppErrorMsgs);
  if (FAILED(checked)) return checked;

  // Macros become #define lines ahead of the text; #line keeps the messages'
  // line numbers those of the caller's text.
  std::string source;
  if (pDefines != nullptr) {
    // The macro array has no count; an entry with a null Name ends it.
    for (const D3D_SHADER_MACRO* m = pDefines; m->Name != nullptr; ++m) {
      source += "#define ";
      source += m->Name;
      source += ' ';
      // A macro without a definition becomes 1, so a null Definition for FOO yields "#define FOO
      // 1".
      source += m->Definition != nullptr ? m->Definition : "1";
      source += '\n';
    }
    source += "#line 1\n";
  }
  // The caller's text is taken by length and needs no terminating zero.
  source.append(static_cast<const char*>(pSrcData), SrcDataSize);

  brimora::stats::Span span(pTarget[0] == 'v' ? "compile_vs" : "compile_ps");
  HlslCompileResult result = CompileHlsl(source.data(), source.size(), pEntrypoint, pTarget);
  // On failure no code blob is made here, and the messages go out only if the caller gave a place
  // for them.
  if (!result.ok) {
    if (ppErrorMsgs != nullptr) {
      *ppErrorMsgs = brimora::d3d::TextBlob(result.messages.empty() ? "compilation failed"
                                                                    : result.messages);
    }
    return E_FAIL;
  }

  ShaderCode code;
  code.stage = result.stage == HlslStage::Vertex ? brimora::d3d::ShaderStage::Vertex
                                                 : brimora::d3d::ShaderStage::Pixel;
  code.entryPoint = pEntrypoint;
  for (const auto& in : result.vertexInputs) {
    // System values (SV_VertexID, ...) come from no vertex buffer.
    std::string semantic = brimora::d3d::Upper(in.semanticName);
    // rfind with position 0 tests for a prefix without searching the rest of the string.
    if (semantic.rfind("SV_", 0) == 0) continue;
    code.inputs.push_back({semantic, in.semanticIndex, in.location,
                           brimora::d3d::Components(in.type)});
  }
  for (const auto& block : result.uniformBlocks) {
    // CompileHlsl moves pixel uniform blocks up by this shift. Taking it off restores the slot the
    // shader named: binding kHlslPixelBindingShift becomes slot 0 again.
    uint32_t shift = result.stage == HlslStage::Pixel ? kHlslPixelBindingShift : 0;
    code.blocks.push_back({block.binding - shift, block.byteSize, block.name});
  }
  // SPIR-V is counted in 32-bit words and the container in bytes, so 100 words need 400 bytes.
  code.program.resize(result.spirv.size() * sizeof(uint32_t));
  std::memcpy(code.program.data(), result.spirv.data(), code.program.size());
  *ppCode = new brimora::d3d::Blob(brimora::d3d::SerializeShaderCode(code));
  // A successful compile can still carry warnings, so callers must judge success by the HRESULT
  // and not by whether a message blob came back.
  if (ppErrorMsgs != nullptr && !result.messages.empty()) {
    *ppErrorMsgs = brimora::d3d::TextBlob(result.messages);
  }
  return S_OK;
}
