// HLSL to SPIR-V on glslang. See hlsl_compiler.h for what is promised.
#include "hlsl_compiler.h"

#include <glslang/Include/Types.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <glslang/SPIRV/Logger.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <mutex>

namespace {

// Must run before any TShader is built. Threads that arrive together wait here until the first one
// has finished the initialization.
void InitializeGlslangOnce() {
  static std::once_flag once;
  // FinalizeProcess is never called: the compiler stays usable for the life
  // of the process.
  std::call_once(once, [] { glslang::InitializeProcess(); });
}

// Profiles must match exactly, including case: "VS_5_0" is refused. On failure both outputs keep
// their former values.
bool StageFromProfile(const char* profile, HlslStage* stage, EShLanguage* language) {
  if (profile == nullptr) return false;
  static const char* const kVertex[] = {"vs_4_0", "vs_4_1", "vs_5_0"};
  static const char* const kPixel[] = {"ps_4_0", "ps_4_1", "ps_5_0"};
  for (const char* name : kVertex) {
    if (std::strcmp(profile, name) == 0) {
      *stage = HlslStage::Vertex;
      *language = EShLangVertex;
      return true;
    }
  }
  for (const char* name : kPixel) {
    if (std::strcmp(profile, name) == 0) {
      *stage = HlslStage::Pixel;
      *language = EShLangFragment;
      return true;
    }
  }
  return false;
}

// Builds the HLSL spelling from the scalar name plus its dimensions: a float stays "float", a
// four-part vector becomes "float4" and a 4x4 matrix "float4x4".
HlslTypeInfo DescribeType(const glslang::TType& type) {
  HlslTypeInfo info;
  switch (type.getBasicType()) {
    case glslang::EbtFloat:
      info.scalar = HlslScalarType::Float;
      info.name = "float";
      break;
    case glslang::EbtInt:
      info.scalar = HlslScalarType::Int;
      info.name = "int";
      break;
    case glslang::EbtUint:
      info.scalar = HlslScalarType::Uint;
      info.name = "uint";
      break;
    case glslang::EbtBool:
      info.scalar = HlslScalarType::Bool;
      info.name = "bool";
      break;
    default:
      // Types outside the four scalars keep glslang's own name, so they can still be told apart in
      // the reflection.
      info.scalar = HlslScalarType::Other;
      info.name = type.getBasicTypeString().c_str();
      break;
  }
  if (type.isMatrix()) {
    // glslang keeps an HLSL floatRxC as C "columns" of R "rows" in its own
    // terms; report the HLSL spelling.
    info.rows = static_cast<uint32_t>(type.getMatrixRows());
    info.columns = static_cast<uint32_t>(type.getMatrixCols());
    info.name += std::to_string(info.rows) + "x" + std::to_string(info.columns);
  } else {
    // Zero rows tells readers that this is no matrix; a scalar then counts as one column.
    info.rows = 0;
    info.columns = static_cast<uint32_t>(type.isVector() ? type.getVectorSize() : 1);
    if (type.isVector()) info.name += std::to_string(info.columns);
  }
  return info;
}

// "TEXCOORD1" -> ("TEXCOORD", 1); a name without trailing digits has index 0.
void SplitSemantic(const char* semantic, std::string* name, uint32_t* index) {
  // A null semantic is treated as empty text and gives an empty name with index 0.
  std::string text = semantic != nullptr ? semantic : "";
  size_t digits = text.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1]))) --digits;
  *index = 0;
  // Nine digits at most reach 999999999, which fits in 32 bits, so stoul cannot throw. A longer
  // run leaves the index at 0, though its digits are still cut from the name.
  if (digits < text.size() && text.size() - digits <= 9) {
    *index = static_cast<uint32_t>(std::stoul(text.substr(digits)));
  }
  *name = text.substr(0, digits);
  // HLSL semantics ignore case, so "texcoord1" and "TEXCOORD1" must end up with the same name.
  std::transform(name->begin(), name->end(), name->begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Puts a newline between messages and drops null or blank ones. The string therefore stays empty
// when nothing was said, which CompileChecked relies on when it substitutes its own fallback text.
void Append(std::string* messages, const char* more) {
  std::string text = Trimmed(more != nullptr ? more : "");
  if (text.empty()) return;
  if (!messages->empty()) *messages += '\n';
  *messages += text;
}

// Needs a linked program whose reflection has been built, and result->stage already set.
void Reflect(glslang::TProgram& program, HlslCompileResult* result) {
  // Only vertex inputs are fed from buffers, so for a pixel shader the list stays empty.
  if (result->stage == HlslStage::Vertex) {
    for (int i = 0; i < program.getNumPipeInputs(); ++i) {
      const glslang::TObjectReflection& input = program.getPipeInput(i);
      const glslang::TType* type = input.getType();
      // Built-in values are supplied by the pipeline and have no place in a vertex layout.
      if (type == nullptr || type->getQualifier().builtIn != glslang::EbvNone) continue;
      HlslVertexInput reflected;
      SplitSemantic(type->getQualifier().semanticName, &reflected.semanticName,
                    &reflected.semanticIndex);
      reflected.location = type->getQualifier().hasLocation()
                               ? static_cast<uint32_t>(type->getQualifier().layoutLocation)
                               : 0;
      reflected.type = DescribeType(*type);
      result->vertexInputs.push_back(reflected);
    }
    std::sort(result->vertexInputs.begin(), result->vertexInputs.end(),
              [](const HlslVertexInput& a, const HlslVertexInput& b) { return a.location < b.location; });
  }

  for (int b = 0; b < program.getNumUniformBlocks(); ++b) {
    const glslang::TObjectReflection& block = program.getUniformBlock(b);
    HlslUniformBlock reflected;
    reflected.name = block.name;
    const glslang::TType* type = block.getType();
    reflected.set = (type != nullptr && type->getQualifier().hasSet())
                        ? static_cast<uint32_t>(type->getQualifier().layoutSet)
                        : 0;
    // glslang reports a missing binding as -1. Clamping first keeps the cast from turning it into
    // a huge unsigned number; the offset and sizes are treated alike.
    reflected.binding = static_cast<uint32_t>(std::max(0, block.getBinding()));
    reflected.byteSize = static_cast<uint32_t>(std::max(0, block.size));
    for (int u = 0; u < program.getNumUniformVariables(); ++u) {
      const glslang::TObjectReflection& member = program.getUniform(u);
      // glslang lists the members of all blocks in one flat array, where index names the owning
      // block. Each block therefore scans the whole array and picks its own.
      if (member.index != b || member.getType() == nullptr) continue;
      HlslBlockMember m;
      m.name = member.name;
      m.offset = static_cast<uint32_t>(std::max(0, member.offset));
      m.type = DescribeType(*member.getType());
      const uint32_t scalars =
          m.type.rows != 0 ? m.type.rows * m.type.columns : std::max<uint32_t>(1, m.type.columns);
      // Four bytes for each scalar, without padding: a float3 takes 12 and a float4x4 64.
      m.size = 4 * scalars;
      reflected.members.push_back(m);
    }
    std::sort(reflected.members.begin(), reflected.members.end(),
              [](const HlslBlockMember& x, const HlslBlockMember& y) { return x.offset < y.offset; });
    result->uniformBlocks.push_back(reflected);
  }
  // Bindings of pixel blocks still include the shift here; D3DCompile takes it off.
  std::sort(result->uniformBlocks.begin(), result->uniformBlocks.end(),
            [](const HlslUniformBlock& x, const HlslUniformBlock& y) { return x.binding < y.binding; });
}

// Runs the stages in a fixed order: check the arguments, parse, link, map bindings, generate
// SPIR-V, reflect. Each early return leaves a message and does not set ok, which becomes true only
// once everything is filled in.
HlslCompileResult CompileChecked(const char* source, size_t sourceSize, const char* entryPoint,
                                 const char* profile) {
  HlslCompileResult result;
  EShLanguage language = EShLangVertex;
  if (!StageFromProfile(profile, &result.stage, &language)) {
    result.messages = std::string("unsupported profile \"") + (profile != nullptr ? profile : "(null)") +
                      "\": expected vs_4_0, vs_4_1, vs_5_0, ps_4_0, ps_4_1 or ps_5_0";
    return result;
  }
  if (source == nullptr || entryPoint == nullptr || entryPoint[0] == '\0') {
    result.messages = "no source text or no entry point given";
    return result;
  }
  // glslang takes source lengths as int, so a longer text would not survive the cast below.
  if (sourceSize > static_cast<size_t>(INT32_MAX)) {
    result.messages = "source text too long";
    return result;
  }

  InitializeGlslangOnce();

  glslang::TShader shader(language);
  const char* strings[] = {source};
  const int lengths[] = {static_cast<int>(sourceSize)};
  shader.setStringsWithLengths(strings, lengths, 1);
  // The first name goes into the SPIR-V, the second is looked up in the source. Keeping them equal
  // lets D3DCompile record the caller's entry point as the one to use with the module.
  shader.setEntryPoint(entryPoint);
  shader.setSourceEntryPoint(entryPoint);
  shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
  // Vulkan 1.1 accepts SPIR-V up to version 1.3, so these two targets must be changed together.
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
  shader.setHlslIoMapping(true);
  // Moves pixel uniform blocks to their own binding range, so that b0 of a vertex shader and b0 of
  // a pixel shader do not collide.
  if (language == EShLangFragment) {
    shader.setShiftBinding(glslang::EResUbo, kHlslPixelBindingShift);
  }

  // EShMsgHlslOffsets lays out blocks by HLSL packing, which the program's constant data follows:
  // in a block with a float and then a float2, the float2 starts at byte 4, where std140 would put
  // it at 8.
  const EShMessages messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules |
                                                        EShMsgReadHlsl | EShMsgHlslOffsets);
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    Append(&result.messages, shader.getInfoLog());
    Append(&result.messages, shader.getInfoDebugLog());
    if (result.messages.empty()) result.messages = "HLSL compilation failed";
    return result;
  }
  // Warnings from a successful parse are kept and returned along with the code.
  Append(&result.messages, shader.getInfoLog());

  // Declared after the shader so that it is destroyed first; the program holds a pointer to the
  // shader.
  glslang::TProgram program;
  program.addShader(&shader);
  // mapIO works on the linked result, and the short circuit skips it when linking fails.
  if (!program.link(messages) || !program.mapIO()) {
    std::string failure;
    Append(&failure, program.getInfoLog());
    Append(&failure, program.getInfoDebugLog());
    if (failure.empty()) failure = "HLSL link failed";
    Append(&result.messages, failure.c_str());
    // The added line gives the name that was asked for, so the caller can see which one was
    // missing.
    if (result.messages.find("Entry point not found") != std::string::npos) {
      Append(&result.messages, (std::string("entry point \"") + entryPoint + "\" not found").c_str());
    }
    return result;
  }
  Append(&result.messages, program.getInfoLog());

  glslang::SpvOptions options;
  options.disableOptimizer = true;
  options.validate = false;
  spv::SpvBuildLogger logger;
  std::vector<unsigned int> words;
  glslang::GlslangToSpv(*program.getIntermediate(language), words, &logger, &options);
  Append(&result.messages, logger.getAllMessages().c_str());
  // The translation reports no status of its own, so an empty word list is taken as failure.
  if (words.empty()) {
    if (result.messages.empty()) result.messages = "no SPIR-V generated";
    return result;
  }

  // Must come before Reflect, which reads these tables. The option also lists block members the
  // shader never uses, so the reported layout is complete.
  program.buildReflection(EShReflectionAllBlockVariables);
  Reflect(program, &result);

  result.spirv.assign(words.begin(), words.end());
  result.ok = true;
  return result;
}

}  // namespace

HlslCompileResult CompileHlsl(const char* source, size_t sourceSize, const char* entryPoint,
                              const char* profile) {
  // Turns standard exceptions, such as a failed allocation, into an ordinary failed result, so
  // D3DCompile can answer with E_FAIL. Messages gathered before the throw are lost.
  try {
    return CompileChecked(source, sourceSize, entryPoint, profile);
  } catch (const std::exception& error) {
    HlslCompileResult result;
    result.messages = std::string("HLSL compiler failure: ") + error.what();
    return result;
  }
}
