// The "bytecode" that D3DCompile hands out and CreateVertexShader,
// CreatePixelShader and CreateInputLayout take back: SPIR-V plus what the
// device needs to know about the program without parsing SPIR-V itself
// (stage, entry point, vertex inputs by semantic, constant-buffer bindings).
//
// Layout, all 32-bit little-endian words:
//   "BRSV" magic, format version, stage (0 vertex, 1 pixel),
//   entry point (length + bytes padded to 4),
//   vertex inputs: count, then per input: semantic (length + padded bytes),
//                  semantic index, location, component count
//   constant blocks: count, then per block: binding, byte size
//   SPIR-V: word count, words.
// Parsing checks every length against the buffer, so arbitrary bytes are
// rejected rather than read past their end.
#ifndef BRIMORA_PLATFORM_VULKAN_SHADER_CODE_H
#define BRIMORA_PLATFORM_VULKAN_SHADER_CODE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brimora::d3d {

enum class ShaderStage : uint32_t { Vertex = 0, Pixel = 1 };

struct ShaderInput {
  std::string semantic;  // upper case
  uint32_t semanticIndex = 0;
  uint32_t location = 0;
  uint32_t components = 0;
};

struct ShaderBlock {
  uint32_t binding = 0;  // set 0; the pixel stage's already shifted
  uint32_t byteSize = 0;
};

struct ShaderCode {
  ShaderStage stage = ShaderStage::Vertex;
  std::string entryPoint;
  std::vector<ShaderInput> inputs;
  std::vector<ShaderBlock> blocks;
  std::vector<uint32_t> spirv;
};

std::vector<uint8_t> SerializeShaderCode(const ShaderCode& code);
// False for anything that is not a complete, well-formed container.
bool ParseShaderCode(const void* data, size_t size, ShaderCode* code);

}  // namespace brimora::d3d

#endif
