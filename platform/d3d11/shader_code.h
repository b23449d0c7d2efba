// The "bytecode" that D3DCompile hands out and CreateVertexShader,
// CreatePixelShader and CreateInputLayout take back: the backend's program
// (SPIR-V words for Vulkan, GLSL ES text for WebGL2) plus what the front
// needs to know about it without parsing it (stage, entry point, vertex
// inputs by semantic, constant blocks by register).
//
// Layout, all 32-bit little-endian words:
//   "BRSV" magic, format version, stage (0 vertex, 1 pixel),
//   entry point (length + bytes padded to 4),
//   vertex inputs: count, then per input: semantic (length + padded bytes),
//                  semantic index, location, component count
//   constant blocks: count, then per block: register, byte size, name
//                    (length + padded bytes; the block's name in the program)
//   program: byte count, bytes padded to 4.
// Parsing checks every length against the buffer, so arbitrary bytes are
// rejected rather than read past their end.
#ifndef BRIMORA_PLATFORM_D3D11_SHADER_CODE_H
#define BRIMORA_PLATFORM_D3D11_SHADER_CODE_H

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
  uint32_t reg = 0;  // the constant-buffer register bN of the block's stage
  uint32_t byteSize = 0;
  std::string name;  // the block's name in the translated program (WebGL2)
};

struct ShaderCode {
  ShaderStage stage = ShaderStage::Vertex;
  std::string entryPoint;
  std::vector<ShaderInput> inputs;
  std::vector<ShaderBlock> blocks;
  std::vector<uint8_t> program;  // never empty in a parsed container
};

std::vector<uint8_t> SerializeShaderCode(const ShaderCode& code);
// False for anything that is not a complete, well-formed container.
bool ParseShaderCode(const void* data, size_t size, ShaderCode* code);

}  // namespace brimora::d3d

#endif
