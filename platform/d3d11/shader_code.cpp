/*
 * Turns a ShaderCode into one flat run of little-endian 32-bit words and back. Writing appends the
 * fields to a growing byte vector; reading walks the same fields in the same order with a bounded
 * cursor and gives up at the first that does not fit. The two directions must change together, and
 * the reader takes only the one version number that the writer stamps.
 */
#include "shader_code.h"

#include <cstring>

namespace brimora::d3d {
namespace {

// Put writes the low byte first, so 0x42, the letter B, leads the container.
constexpr uint32_t kMagic = 0x56535242;  // "BRSV"
constexpr uint32_t kVersion = 2;

void Put(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutString(std::vector<uint8_t>* out, const std::string& s) {
  Put(out, static_cast<uint32_t>(s.size()));
  // Padding is counted on the whole vector, which works because the fields before this one end on
  // a multiple of 4. Two bytes of text get two zeros, four get none.
  out->insert(out->end(), s.begin(), s.end());
  while (out->size() % 4 != 0) out->push_back(0);
}

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool Get(uint32_t* v) {
    // pos_ never passes n_, so this subtraction cannot wrap.
    if (n_ - pos_ < 4) return false;
    *v = static_cast<uint32_t>(p_[pos_]) | static_cast<uint32_t>(p_[pos_ + 1]) << 8 |
         static_cast<uint32_t>(p_[pos_ + 2]) << 16 | static_cast<uint32_t>(p_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
  }
  bool GetString(std::string* s) {
    uint32_t len;
    if (!Get(&len) || len > n_ - pos_) return false;
    s->assign(reinterpret_cast<const char*>(p_ + pos_), len);
    pos_ += len;
    // Rounds up to a whole word: 9 becomes 12, and 12 stays 12.
    size_t padded = (pos_ + 3) & ~static_cast<size_t>(3);
    if (padded > n_) return false;
    pos_ = padded;
    return true;
  }
  size_t remaining() const { return n_ - pos_; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

}  // namespace

std::vector<uint8_t> SerializeShaderCode(const ShaderCode& code) {
  std::vector<uint8_t> out;
  Put(&out, kMagic);
  Put(&out, kVersion);
  Put(&out, static_cast<uint32_t>(code.stage));
  PutString(&out, code.entryPoint);
  Put(&out, static_cast<uint32_t>(code.inputs.size()));
  for (const auto& in : code.inputs) {
    PutString(&out, in.semantic);
    Put(&out, in.semanticIndex);
    Put(&out, in.location);
    Put(&out, in.components);
  }
  Put(&out, static_cast<uint32_t>(code.blocks.size()));
  for (const auto& b : code.blocks) {
    Put(&out, b.reg);
    Put(&out, b.byteSize);
    PutString(&out, b.name);
  }
  PutString(&out, std::string(code.program.begin(), code.program.end()));
  return out;
}

bool ParseShaderCode(const void* data, size_t size, ShaderCode* code) {
  if (data == nullptr) return false;
  Reader r(static_cast<const uint8_t*>(data), size);
  uint32_t magic, version, stage, count;
  if (!r.Get(&magic) || magic != kMagic || !r.Get(&version) || version != kVersion ||
      !r.Get(&stage) || stage > 1) {
    return false;
  }
  // Filled locally, so a failed parse leaves *code as it was.
  ShaderCode c;
  c.stage = static_cast<ShaderStage>(stage);
  if (!r.GetString(&c.entryPoint) || c.entryPoint.empty()) return false;
  // An input takes at least 16 bytes (the length word of an empty semantic plus three words), so
  // an absurd count fails before the loop.
  if (!r.Get(&count) || count > r.remaining() / 16) return false;
  for (uint32_t i = 0; i < count; ++i) {
    ShaderInput in;
    if (!r.GetString(&in.semantic) || !r.Get(&in.semanticIndex) || !r.Get(&in.location) ||
        !r.Get(&in.components)) {
      return false;
    }
    c.inputs.push_back(std::move(in));
  }
  // Here the least is 12 bytes: two words and the name's length.
  if (!r.Get(&count) || count > r.remaining() / 12) return false;
  for (uint32_t i = 0; i < count; ++i) {
    ShaderBlock b;
    if (!r.Get(&b.reg) || !r.Get(&b.byteSize) || !r.GetString(&b.name)) return false;
    c.blocks.push_back(std::move(b));
  }
  std::string program;
  if (!r.GetString(&program) || program.empty() || r.remaining() != 0) return false;
  c.program.assign(program.begin(), program.end());
  *code = std::move(c);
  return true;
}

}  // namespace brimora::d3d
