// The carried HLSL texts compiled the way the Vulkan backend compiles them,
// checked for the interface the host program relies on.
#include "hlsl_compiler.h"
#include "shader_sources.h"

#include <gtest/gtest.h>
#include <spirv-tools/libspirv.hpp>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The length excludes the terminating zero. Entry name and profile must match the text: the tests
// below look for this same name in the compiled module.
HlslCompileResult CompileVertex() {
  return CompileHlsl(g_VertexShaderSource, std::strlen(g_VertexShaderSource), "SimpleVertexShader",
                     "vs_4_0");
}

HlslCompileResult CompilePixel() {
  return CompileHlsl(g_PixelShaderSource, std::strlen(g_PixelShaderSource), "SimplePixelShader",
                     "ps_4_0");
}

// One entry point as read from the module. The execution model stays the raw SPIR-V number, 0 for
// a vertex program and 4 for a fragment program, so the tests compare it without the SPIR-V
// headers.
struct EntryPoint {
  uint32_t executionModel;
  std::string name;
};

// Walks the SPIR-V instructions after the five-word header.
template <typename Visit>
void ForEachInstruction(const std::vector<uint32_t>& words, Visit visit) {
  // A vector of five words or fewer, including the empty one left by a failed compile, ends the
  // loop at once and visits nothing.
  size_t at = 5;
  while (at < words.size()) {
    // The first word of an instruction holds its length in words in the high half, itself
    // included, and the opcode in the low half. 0x0005000F is opcode 15 with 5 words, so the next
    // instruction starts at word at + 5.
    const uint32_t count = words[at] >> 16;
    const uint32_t opcode = words[at] & 0xFFFFu;
    // A zero length would keep the loop on the same word forever, and a length past the end would
    // let the visitor read outside the vector. Either one fails the running test and ends the
    // walk.
    if (count == 0 || at + count > words.size()) {
      ADD_FAILURE() << "malformed SPIR-V at word " << at;
      return;
    }
    // The visitor gets a pointer to the opcode word, so operands start at inst[1] and it may read
    // up to inst[count - 1].
    visit(opcode, &words[at], count);
    at += count;
  }
}

// Collects the entry points in module order. The callers require exactly one, which shows that the
// compiler emitted the requested function and no second entry.
std::vector<EntryPoint> EntryPoints(const std::vector<uint32_t>& words) {
  std::vector<EntryPoint> found;
  ForEachInstruction(words, [&](uint32_t opcode, const uint32_t* inst, uint32_t count) {
    if (opcode != 15 || count < 4) return;  // OpEntryPoint model id "name" ...
    const char* text = reinterpret_cast<const char*>(&inst[3]);
    // The name is a zero-terminated string packed into words, with interface ids after it. The
    // bound keeps the scan inside the instruction: with count 6 at most 12 bytes are looked at.
    found.push_back({inst[1], std::string(text, strnlen(text, (count - 3) * 4))});
  });
  return found;
}

// Messages are appended to the caller's string without separators, so the string should start
// empty. The return value alone decides; the text just explains a failure.
bool ValidForVulkan11(const std::vector<uint32_t>& words, std::string* diagnostics) {
  spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_1);
  tools.SetMessageConsumer([diagnostics](spv_message_level_t, const char*, const spv_position_t&,
                                         const char* message) { *diagnostics += message; });
  return tools.Validate(words);
}

}  // namespace

TEST(ShaderCompile, VertexProgramInterface) {
  const HlslCompileResult r = CompileVertex();
  // An ASSERT, because everything below reads the module and the reflection data, which mean
  // nothing after a failed compile.
  ASSERT_TRUE(r.ok) << "vertex program failed to compile:\n" << r.messages;
  EXPECT_EQ(HlslStage::Vertex, r.stage);

  std::string diagnostics;
  EXPECT_TRUE(ValidForVulkan11(r.spirv, &diagnostics)) << diagnostics;
  const std::vector<EntryPoint> entries = EntryPoints(r.spirv);
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(0u, entries[0].executionModel);  // Vertex
  EXPECT_EQ("SimpleVertexShader", entries[0].name);

  // The sizes are asserted before the elements are indexed, so a missing input ends the test here
  // instead of reading past the vector.
  ASSERT_EQ(2u, r.vertexInputs.size());
  EXPECT_EQ("POSITION", r.vertexInputs[0].semanticName);
  EXPECT_EQ("COLOR", r.vertexInputs[1].semanticName);
  for (const HlslVertexInput& input : r.vertexInputs) {
    EXPECT_EQ(0u, input.semanticIndex) << input.semanticName;
    EXPECT_EQ(HlslScalarType::Float, input.type.scalar) << input.semanticName;
    EXPECT_EQ(3u, input.type.columns) << input.semanticName;
    EXPECT_EQ("float3", input.type.name);
  }
  // The locations must differ, or both attributes would feed the same shader input. Their actual
  // values are not pinned by this test.
  EXPECT_NE(r.vertexInputs[0].location, r.vertexInputs[1].location);

  const char* const names[] = {"PerApplication", "PerFrame", "PerObject"};
  const char* const members[] = {"projectionMatrix", "viewMatrix", "worldMatrix"};
  ASSERT_EQ(3u, r.uniformBlocks.size());
  // The position in the list is the register number too, so this also checks that the blocks are
  // reported in binding order.
  for (uint32_t slot = 0; slot < 3; ++slot) {
    const HlslUniformBlock& block = r.uniformBlocks[slot];
    EXPECT_EQ(names[slot], block.name);
    EXPECT_EQ(0u, block.set);
    EXPECT_EQ(slot, block.binding) << block.name;  // register b0..b2
    // A float4x4 is 16 floats of 4 bytes, 64 in all, and it fills its block: one member at offset
    // 0 with the same size.
    EXPECT_EQ(64u, block.byteSize) << block.name;
    ASSERT_EQ(1u, block.members.size()) << block.name;
    EXPECT_EQ(members[slot], block.members[0].name);
    EXPECT_EQ(0u, block.members[0].offset);
    EXPECT_EQ(64u, block.members[0].size);
    EXPECT_EQ("float4x4", block.members[0].type.name);
  }
}

TEST(ShaderCompile, PixelProgramInterface) {
  const HlslCompileResult r = CompilePixel();
  ASSERT_TRUE(r.ok) << "pixel program failed to compile:\n" << r.messages;
  EXPECT_EQ(HlslStage::Pixel, r.stage);

  std::string diagnostics;
  EXPECT_TRUE(ValidForVulkan11(r.spirv, &diagnostics)) << diagnostics;
  const std::vector<EntryPoint> entries = EntryPoints(r.spirv);
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(4u, entries[0].executionModel);  // Fragment
  EXPECT_EQ("SimplePixelShader", entries[0].name);
  // The inputs of a pixel program come from the vertex stage, not from vertex buffers, so none may
  // be reported as vertex inputs.
  EXPECT_TRUE(r.vertexInputs.empty());

  ASSERT_EQ(1u, r.uniformBlocks.size());
  const HlslUniformBlock& block = r.uniformBlocks[0];
  EXPECT_EQ("mybuffer", block.name);
  EXPECT_EQ(0u, block.set);
  EXPECT_EQ(kHlslPixelBindingShift + 0, block.binding);  // register b0, shifted off the vertex slots
  EXPECT_EQ(16u, block.byteSize);
  const char* const names[] = {"time", "sizex", "sizey", "count"};
  ASSERT_EQ(4u, block.members.size());
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(names[i], block.members[i].name);
    // Four ints packed without gaps sit at offsets 0, 4, 8 and 12 and give the 16 bytes checked
    // above. The host can therefore upload them as a plain int32_t[4].
    EXPECT_EQ(4 * i, block.members[i].offset) << names[i];
    EXPECT_EQ(4u, block.members[i].size) << names[i];
    EXPECT_EQ(HlslScalarType::Int, block.members[i].type.scalar) << names[i];
    EXPECT_EQ("int", block.members[i].type.name);
  }
}

TEST(ShaderCompile, PixelArithmeticIsNeverContracted) {
  // Every float add, subtract, multiply and divide of the pixel program carries
  // NoContraction, so no GPU may fuse them and the picture matches the model.
  const HlslCompileResult r = CompilePixel();
  ASSERT_TRUE(r.ok) << r.messages;
  // Both lists are filled in one walk and compared afterwards, so the check doesn't depend on
  // where the decorations stand relative to the arithmetic.
  std::set<uint32_t> noContraction;
  std::vector<uint32_t> arithmetic;
  ForEachInstruction(r.spirv, [&](uint32_t opcode, const uint32_t* inst, uint32_t count) {
    if (opcode == 71 && count >= 3 && inst[2] == 42) noContraction.insert(inst[1]);  // OpDecorate NoContraction
    // Opcodes 129, 131, 133 and 136 are OpFAdd, OpFSub, OpFMul and OpFDiv. Their inst[1] is the
    // result type and inst[2] the result id, which is the id a decoration targets.
    if (opcode == 129 || opcode == 131 || opcode == 133 || opcode == 136) arithmetic.push_back(inst[2]);
  });
  // Without a lower bound the loop below would also pass on a module in which no arithmetic was
  // recognised.
  ASSERT_GT(arithmetic.size(), 50u);
  for (uint32_t id : arithmetic) {
    EXPECT_EQ(1u, noContraction.count(id)) << "float operation %" << id << " may be contracted";
  }
}

TEST(ShaderCompile, FailuresCarryTheCompilersMessage) {
  // The text is well formed except for one undeclared name, so the message has to quote that name
  // to be of use.
  const char broken[] = "float4 Broken() : SV_Target { return undefinedThing; }";
  HlslCompileResult r = CompileHlsl(broken, std::strlen(broken), "Broken", "ps_4_0");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.spirv.empty());
  EXPECT_NE(std::string::npos, r.messages.find("undefinedThing")) << r.messages;
  EXPECT_NE(std::string::npos, r.messages.find("ERROR")) << r.messages;

  // The pixel text itself compiles, as the tests above show, so this failure comes from the entry
  // name alone.
  r = CompileHlsl(g_PixelShaderSource, std::strlen(g_PixelShaderSource), "NoSuchEntry", "ps_4_0");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(std::string::npos, r.messages.find("NoSuchEntry")) << r.messages;

  // Text and entry are both good here and the profile is what gets refused; the message must name
  // it.
  r = CompileHlsl(g_PixelShaderSource, std::strlen(g_PixelShaderSource), "SimplePixelShader", "cs_5_0");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(std::string::npos, r.messages.find("cs_5_0")) << r.messages;

  // Only sourceSize bytes are read: a text cut short does not compile.
  r = CompileHlsl(g_VertexShaderSource, std::strlen(g_VertexShaderSource) / 2, "SimpleVertexShader", "vs_4_0");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.messages.empty());
}

TEST(ShaderCompile, CompoundOrOnBoolsWouldBreakTheModule) {
  // The texts write b = b || x. This records why: glslang accepts b |= x on
  // bools but emits a module that does not validate.
  const char text[] =
      "cbuffer c : register(b0) { int v; };\n"
      "float4 Main() : SV_Target { bool b = false; b |= (v > 1); return b ? 1.0f : 0.0f; }\n";
  const HlslCompileResult r = CompileHlsl(text, std::strlen(text), "Main", "ps_4_0");
  std::string diagnostics;
  // The validator runs only if the compile succeeded. A refusal by the compiler and an invalid
  // module both satisfy the test; it fails once the construct yields a valid module.
  EXPECT_FALSE(r.ok && ValidForVulkan11(r.spirv, &diagnostics));
  // A plain text search, so even a comment in the pixel source containing this operator would fail
  // the test.
  EXPECT_EQ(std::string::npos, std::string(g_PixelShaderSource).find("|="));
}
