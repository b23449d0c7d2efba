// HLSL to SPIR-V for the Vulkan backend, on glslang's HLSL front end.
//
// CompileHlsl() compiles one program text for one stage and reflects its
// interface, so that D3DCompile, CreateInputLayout and the constant-buffer
// bindings can be built on top of it.
//
// How the text is compiled:
//   - stage from the profile: "vs_4_0", "vs_4_1", "vs_5_0" -> vertex;
//     "ps_4_0", "ps_4_1", "ps_5_0" -> fragment; any other profile fails (the
//     language accepted is glslang's HLSL either way);
//   - messages on failure are glslang's ("ERROR: 0:<line>: ..."), plus a line
//     naming the entry point when it was not found;
//   - HLSL source for Vulkan 1.1, SPIR-V 1.3, HLSL IO mapping (inputs are
//     matched by semantic), HLSL packing offsets, no SPIR-V optimiser;
//   - constant buffers keep their register numbers as bindings in set 0, the
//     pixel stage's shifted by kHlslPixelBindingShift, so that vertex b0..b2 and
//     pixel b0 never collide when both stages share one pipeline layout:
//       vertex register bN -> set 0, binding N
//       pixel  register bN -> set 0, binding kHlslPixelBindingShift + N
//   - HLSL cbuffer matrices are taken as row-major and mul() is reversed by
//     glslang, so matrices uploaded row-major without transposition give the
//     row-vector chain v * World * View * Projection.
//
// The first call sets up glslang for the process (once, thread-safe).
#ifndef BRIMORA_PLATFORM_VULKAN_HLSL_HLSL_COMPILER_H
#define BRIMORA_PLATFORM_VULKAN_HLSL_HLSL_COMPILER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Binding offset of the pixel stage's constant buffers (see above).
constexpr uint32_t kHlslPixelBindingShift = 16;

enum class HlslStage { Vertex, Pixel };

enum class HlslScalarType { Float, Int, Uint, Bool, Other };

// Shape of a reflected value: scalar type, vector size or matrix shape.
struct HlslTypeInfo {
  HlslScalarType scalar = HlslScalarType::Other;
  uint32_t rows = 0;     // 0 for scalars and vectors; matrix rows otherwise
  uint32_t columns = 0;  // vector size (1 for a scalar); matrix columns
  std::string name;      // HLSL spelling: "float", "int", "float3", "float4x4", ...
};

// One input of the vertex stage.
struct HlslVertexInput {
  std::string semanticName;    // upper-case as written, without the index: "POSITION"
  uint32_t semanticIndex = 0;  // "TEXCOORD1" -> 1; no digits -> 0
  uint32_t location = 0;       // SPIR-V Location decoration of the input
  HlslTypeInfo type;
};

struct HlslBlockMember {
  std::string name;
  uint32_t offset = 0;  // byte offset in the block
  uint32_t size = 0;    // byte size of the member
  HlslTypeInfo type;
};

// One constant buffer (cbuffer) that the entry point uses.
struct HlslUniformBlock {
  std::string name;      // the cbuffer's name, e.g. "PerFrame"
  uint32_t set = 0;
  uint32_t binding = 0;  // after the pixel shift
  uint32_t byteSize = 0;
  std::vector<HlslBlockMember> members;  // in offset order
};

struct HlslCompileResult {
  bool ok = false;
  HlslStage stage = HlslStage::Vertex;
  std::vector<uint32_t> spirv;  // the module's words; empty on failure
  // The compiler's messages: errors on failure (never empty then), any
  // warnings on success (often empty).
  std::string messages;
  std::vector<HlslVertexInput> vertexInputs;     // vertex stage only, by location
  std::vector<HlslUniformBlock> uniformBlocks;   // by binding
};

// Compiles `sourceSize` bytes of HLSL at `source` (need not be zero-terminated)
// with the given entry point and profile. Never throws; every failure, an
// unknown profile included, gives ok == false with a message.
HlslCompileResult CompileHlsl(const char* source, size_t sourceSize, const char* entryPoint,
                              const char* profile);

#endif
