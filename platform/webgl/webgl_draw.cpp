// The WebGL2 backend's draws: one program per (vertex, pixel) pair, linked on
// first use with its constant blocks bound by name, and DrawIndexed with the
// Direct3D states mapped to GL's (see webgl_backend.h for the conventions).
#include <cstdint>
#include <string>
#include <utility>

#include "webgl_backend.h"

namespace brimora::d3d::webgl {
namespace {

// Turns one DrawCall into GL state and a glDrawElements call. DrawIndexed gets a linked program
// from ProgramFor, which keeps it in programs_ under the pair of shader ids, then sets targets,
// uniform buffers, attributes and fixed-function state before it draws. The small switch functions
// map Direct3D enums to GL ones, and VertexFormat marks a format it doesn't know with size 0,
// which makes DrawIndexed drop the draw. The draws share vao_, so enabledAttributes_ carries over
// from one draw to the next which arrays are on.
GLenum CompareFunc(D3D11_COMPARISON_FUNC f) {
  switch (f) {
    case D3D11_COMPARISON_NEVER: return GL_NEVER;
    case D3D11_COMPARISON_LESS: return GL_LESS;
    case D3D11_COMPARISON_EQUAL: return GL_EQUAL;
    case D3D11_COMPARISON_LESS_EQUAL: return GL_LEQUAL;
    case D3D11_COMPARISON_GREATER: return GL_GREATER;
    case D3D11_COMPARISON_NOT_EQUAL: return GL_NOTEQUAL;
    case D3D11_COMPARISON_GREATER_EQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// The names cross over: Direct3D's INCR wraps and INCR_SAT stops at the limit, while GL's plain
// GL_INCR is the one that stops. At stencil value 255, INCR_SAT stays at 255 and INCR goes to 0.
GLenum StencilOp(D3D11_STENCIL_OP op) {
  switch (op) {
    case D3D11_STENCIL_OP_ZERO: return GL_ZERO;
    case D3D11_STENCIL_OP_REPLACE: return GL_REPLACE;
    case D3D11_STENCIL_OP_INCR_SAT: return GL_INCR;
    case D3D11_STENCIL_OP_DECR_SAT: return GL_DECR;
    case D3D11_STENCIL_OP_INVERT: return GL_INVERT;
    case D3D11_STENCIL_OP_INCR: return GL_INCR_WRAP;
    case D3D11_STENCIL_OP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

// Attribute layout of a vertex format: components, type, normalised, integer.
struct AttribFormat {
  // 0 marks a format that has no mapping.
  GLint size = 0;
  GLenum type = GL_FLOAT;
  GLboolean normalized = GL_FALSE;
  // True keeps the values as integers for a uint shader input, through glVertexAttribIPointer;
  // otherwise they arrive as floats.
  bool integer = false;
};

AttribFormat VertexFormat(DXGI_FORMAT f) {
  switch (f) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return {4, GL_FLOAT, GL_FALSE, false};
    case DXGI_FORMAT_R32G32B32_FLOAT: return {3, GL_FLOAT, GL_FALSE, false};
    case DXGI_FORMAT_R32G32_FLOAT: return {2, GL_FLOAT, GL_FALSE, false};
    case DXGI_FORMAT_R32_FLOAT: return {1, GL_FLOAT, GL_FALSE, false};
    case DXGI_FORMAT_R32_UINT: return {1, GL_UNSIGNED_INT, GL_FALSE, true};
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM: return {4, GL_UNSIGNED_BYTE, GL_TRUE, false};
    default: return {};
  }
}

// A fragment program for draws without a pixel shader (depth only).
constexpr const char* kEmptyFragment = "#version 300 es\nvoid main() {}\n";

}  // namespace

// Returns null when the fragment stage is missing or the link fails, and the caller then skips the
// draw. The pointer stays valid as programs are added, because std::map doesn't move its nodes.
// The block bindings are worked out from the first draw of a pair, so later draws with that pair
// must list the same blocks in the same order.
const WebglBackend::Program* WebglBackend::ProgramFor(const DrawCall& d) {
  auto key = std::make_pair(d.vs->id, d.ps ? d.ps->id : 0);
  auto it = programs_.find(key);
  if (it != programs_.end()) return &it->second;
  GLuint fragment = d.ps ? Gl(*d.ps) : EmptyFragment();
  if (fragment == 0) return nullptr;
  GLuint program = glCreateProgram();
  glAttachShader(program, Gl(*d.vs));
  glAttachShader(program, fragment);
  glLinkProgram(program);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {};
    glGetProgramInfoLog(program, sizeof(log), nullptr, log);
    BackendLog(std::string("WebGL2: the programs do not link: ") + log);
    glDeleteProgram(program);
    return nullptr;
  }
  // Binding point i serves the draw's i-th constant block. A block name
  // both stages use is one block in GL: it takes the first binding point.
  Program p;
  p.name = program;
  for (size_t i = 0; i < d.constants.size(); ++i) {
    GLuint index = glGetUniformBlockIndex(program, d.constants[i].block->name.c_str());
    GLuint point = static_cast<GLuint>(i);
    // For blocks named A, B, A the points come out as 0, 1, 0: the third entry takes over the
    // point of the first.
    for (size_t j = 0; j < i; ++j) {
      if (d.constants[j].block->name == d.constants[i].block->name) point = p.blockBindings[j];
    }
    // A block that the linked program doesn't have yields GL_INVALID_INDEX. Its point is still
    // pushed below, so that blockBindings keeps the same indices as d.constants.
    if (index != GL_INVALID_INDEX && point == i) glUniformBlockBinding(program, index, point);
    p.blockBindings.push_back(point);
  }
  return &(programs_[key] = std::move(p));
}

// Made on first use and kept until the backend's destructor deletes it.
GLuint WebglBackend::EmptyFragment() {
  if (emptyFragment_ != 0) return emptyFragment_;
  GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
  glShaderSource(shader, 1, &kEmptyFragment, nullptr);
  glCompileShader(shader);
  emptyFragment_ = shader;
  return shader;
}

void WebglBackend::DrawIndexed(const DrawCall& d) {
  context_->MakeCurrent();
  if (d.viewport.Height < 0.0f) return;  // GL has no upward viewports
  const Program* program = ProgramFor(d);
  if (program == nullptr) return;
  glUseProgram(program->name);
  AttachDraw(d.color ? &Gl(*d.color) : nullptr, d.depth ? &Gl(*d.depth) : nullptr);

  // Constant blocks.
  for (size_t i = 0; i < d.constants.size(); ++i) {
    const ConstantBinding& c = d.constants[i];
    // This entry shares an earlier entry's block, whose buffer is already bound at that point.
    if (program->blockBindings[i] != i) continue;
    if (c.buffer && Gl(*c.buffer).name != 0) {
      glBindBufferRange(GL_UNIFORM_BUFFER, GLuint(i), Gl(*c.buffer).name, 0, c.buffer->desc.ByteWidth);
    } else {
      // The size equals what the constructor allocated for zeroBuffer_.
      glBindBufferRange(GL_UNIFORM_BUFFER, GLuint(i), zeroBuffer_, 0, 65536);
    }
  }

  // Vertex inputs; the base vertex moves each attribute's start.
  glBindVertexArray(vao_);
  GLuint wanted = 0;
  for (const VertexAttribute& a : d.attributes) {
    const VertexStream* stream = nullptr;
    for (const VertexStream& s : d.streams) {
      if (s.slot == a.slot) stream = &s;
    }
    AttribFormat f = VertexFormat(a.format);
    if (stream == nullptr || f.size == 0 || Gl(*stream->buffer).name == 0) return;
    // With stream offset 0, attribute offset 12, stride 32 and base vertex 10, the attribute
    // starts at byte 332. Per-instance streams advance by instance, so the base vertex leaves them
    // alone. The sum is signed and 64 bits wide because baseVertex can be negative.
    long long offset = static_cast<long long>(stream->offset) + a.offset +
                       (stream->perInstance ? 0 : static_cast<long long>(d.baseVertex) * stream->stride);
    if (offset < 0) return;
    glBindBuffer(GL_ARRAY_BUFFER, Gl(*stream->buffer).name);
    const void* pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
    if (f.integer) {
      glVertexAttribIPointer(a.location, f.size, f.type, GLsizei(stream->stride), pointer);
    } else {
      glVertexAttribPointer(a.location, f.size, f.type, f.normalized, GLsizei(stream->stride), pointer);
    }
    glVertexAttribDivisor(a.location, stream->perInstance ? 1 : 0);
    glEnableVertexAttribArray(a.location);
    wanted |= 1u << a.location;
  }
  // Turns off arrays that an earlier draw left on in vao_. If locations 0 to 2 were on and this
  // draw wants 0 and 1, location 2 is disabled; left on, it would still point at the earlier
  // draw's buffer.
  for (GLuint loc = 0; loc < 16; ++loc) {
    if ((enabledAttributes_ & (1u << loc)) && !(wanted & (1u << loc))) glDisableVertexAttribArray(loc);
  }
  enabledAttributes_ = wanted;
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // The index buffer binding is part of the vertex array object, so this must come while vao_ is
  // bound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Gl(*d.indexBuffer).name);

  // Rasterizer: the flipped y makes Direct3D's clockwise GL's counter-clockwise.
  const D3D11_RASTERIZER_DESC& rs = d.raster;
  if (rs.CullMode == D3D11_CULL_NONE) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(rs.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
  }
  glFrontFace(rs.FrontCounterClockwise ? GL_CW : GL_CCW);
  if (rs.DepthBias != 0 || rs.SlopeScaledDepthBias != 0.0f) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    // GL takes the slope factor first and the constant bias second.
    glPolygonOffset(rs.SlopeScaledDepthBias, static_cast<float>(rs.DepthBias));
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  // Depth and stencil.
  const D3D11_DEPTH_STENCIL_DESC& ds = d.depthStencil;
  if (ds.DepthEnable && d.depth) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(CompareFunc(ds.DepthFunc));
    glDepthMask(ds.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? GL_TRUE : GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
  }
  // Of the depth formats, only this one is attached with stencil bits (see DepthAttachment).
  if (ds.StencilEnable && d.depth && d.depth->texture->desc.Format == DXGI_FORMAT_D24_UNORM_S8_UINT) {
    glEnable(GL_STENCIL_TEST);
    auto face = [&](GLenum which, const D3D11_DEPTH_STENCILOP_DESC& f) {
      glStencilFuncSeparate(which, CompareFunc(f.StencilFunc), GLint(d.stencilRef), ds.StencilReadMask);
      glStencilOpSeparate(which, StencilOp(f.StencilFailOp), StencilOp(f.StencilDepthFailOp),
                          StencilOp(f.StencilPassOp));
    };
    // GL's front is Direct3D's front here, because glFrontFace above already accounts for the
    // flipped winding.
    face(GL_FRONT, ds.FrontFace);
    face(GL_BACK, ds.BackFace);
    glStencilMask(ds.StencilWriteMask);
  } else {
    glDisable(GL_STENCIL_TEST);
  }

  // Viewport: GL's window y counts from the top here (see above).
  const D3D11_VIEWPORT& vp = d.viewport;
  // The casts drop fractions: a TopLeftX of 10.7 becomes 10.
  glViewport(GLint(vp.TopLeftX), GLint(vp.TopLeftY), GLsizei(vp.Width), GLsizei(vp.Height));
  glDepthRangef(vp.MinDepth, vp.MaxDepth);

  // Triangle lists, and topologies without a case below, keep this mode.
  GLenum mode = GL_TRIANGLES;
  switch (d.topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: mode = GL_POINTS; break;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: mode = GL_LINES; break;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: mode = GL_LINE_STRIP; break;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: mode = GL_TRIANGLE_STRIP; break;
    default: break;
  }
  const bool wide = d.indexFormat == DXGI_FORMAT_R32_UINT;
  // A byte offset into the index buffer: with indexOffset 64 and startIndex 6 it is 76 for 16-bit
  // indices and 88 for 32-bit ones.
  const uintptr_t first = d.indexOffset + uintptr_t(d.startIndex) * (wide ? 4 : 2);
  glDrawElements(mode, GLsizei(d.indexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                 reinterpret_cast<const void*>(first));
  // Once unbound, vao_ can't be changed by later attribute or index buffer calls, so
  // enabledAttributes_ keeps matching it.
  glBindVertexArray(0);
}

}  // namespace brimora::d3d::webgl
