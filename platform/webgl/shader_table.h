// The programs translated at build time (translate_shaders.py): each HLSL
// text the program compiles, with its GLSL ES 3.00 translation and the
// reflection the front and the WebGL2 backend need.
#ifndef BRIMORA_PLATFORM_WEBGL_SHADER_TABLE_H
#define BRIMORA_PLATFORM_WEBGL_SHADER_TABLE_H

#include <cstddef>
#include <cstdint>

namespace brimora::webgl {

struct TranslatedInput {
  const char* semantic;  // upper case, without the index
  uint32_t semanticIndex;
  uint32_t location;     // layout(location) of the GLSL input
  uint32_t components;
};

struct TranslatedBlock {
  uint32_t reg;       // constant-buffer register bN
  uint32_t byteSize;
  const char* name;   // the uniform block's name in the GLSL text
};

struct TranslatedProgram {
  const char* source;  // the HLSL text, byte for byte
  size_t sourceSize;
  const char* entryPoint;
  const char* target;  // "vs_4_0", "ps_4_0", ...
  const char* glsl;    // null when the text did not translate
  const char* error;   // why not, when glsl is null
  const TranslatedInput* inputs;
  size_t inputCount;
  const TranslatedBlock* blocks;
  size_t blockCount;
};

// The program's own texts (src/shaders).
extern const TranslatedProgram kTranslatedPrograms[];
extern const size_t kTranslatedProgramCount;

// A second table a test program may link in for programs of its own
// (brimora_webgl_extra_shader_table in CMake). Its generated file hands it
// over with this call while the program's statics are initialised; without
// one, only the program's own table is searched.
void RegisterExtraTranslatedPrograms(const TranslatedProgram* programs, size_t count);

}  // namespace brimora::webgl

#endif
