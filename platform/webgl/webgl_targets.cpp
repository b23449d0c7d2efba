// The WebGL2 backend's framebuffers: the draw and read framebuffers pointed at
// the targets, clears, and copies between textures (a framebuffer blit
// between GPU textures; staging rows on either side).
#include <algorithm>

#include "webgl_backend.h"

namespace brimora::d3d::webgl {

// Clears and copies textures through two framebuffers of the backend, one for drawing and one for
// reading. AttachDraw remembers what is attached and skips repeated work, while AttachRead
// attaches anew on each call. The clears and the blit switch the scissor test off, and the clears
// also open the write masks they need; none of this is restored, so drawing code must set its own
// state afterwards.
void WebglBackend::ClearColor(const ViewData& view, const FLOAT rgba[4]) {
  context_->MakeCurrent();
  GlTexture& t = Gl(view);
  AttachDraw(&t, nullptr);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (t.dxgi == DXGI_FORMAT_R32_UINT) {
    GLuint v[4];
    // Negative values become 0 before the cast, which is undefined for them, and fractions are
    // cut: -1.0 gives 0 and 3.7 gives 3.
    for (int i = 0; i < 4; ++i) v[i] = static_cast<GLuint>(std::max(rgba[i], 0.0f));
    glClearBufferuiv(GL_COLOR, 0, v);
  } else {
    // BGRA textures hold their channels as RGBA: the colour goes in as given.
    GLfloat v[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
    glClearBufferfv(GL_COLOR, 0, v);
  }
}

void WebglBackend::ClearDepthStencil(const ViewData& view, UINT flags, FLOAT depth, UINT8 stencil) {
  context_->MakeCurrent();
  GlTexture& t = Gl(view);
  AttachDraw(nullptr, &t);
  // Buffer clears obey the scissor test and the write masks, so state left from a draw could
  // otherwise clear only part of the target.
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glStencilMask(0xff);
  const bool hasStencil = t.dxgi == DXGI_FORMAT_D24_UNORM_S8_UINT;
  // Both parts are cleared in one call where the format has both. A D32 target given both flags
  // takes the next branch and clears depth alone.
  if ((flags & D3D11_CLEAR_DEPTH) && (flags & D3D11_CLEAR_STENCIL) && hasStencil) {
    glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, stencil);
  } else if (flags & D3D11_CLEAR_DEPTH) {
    glClearBufferfv(GL_DEPTH, 0, &depth);
  } else if (hasStencil) {
    GLint s = stencil;
    glClearBufferiv(GL_STENCIL, 0, &s);
  }
}

void WebglBackend::CopyTexture(const TextureData& dstData, const TextureData& srcData) {
  context_->MakeCurrent();
  GlTexture& dst = Gl(dstData);
  GlTexture& src = Gl(srcData);
  const uint32_t bpp = TextureBytesPerPixel(dstData.desc.Format);
  // Non-empty staging rows mark a CPU texture. The whole texture is copied, so both sides need the
  // same size and matching formats.
  if (!dst.staging.empty() && !src.staging.empty()) {
    dst.staging = src.staging;
  } else if (!dst.staging.empty()) {
    ReadPixels(src, dst.staging.data());
  } else if (!src.staging.empty()) {
    // Staging rows are packed, so the pitch is just the row's bytes: 64 pixels of 4 bytes give
    // 256.
    Upload(dst, 0, 0, dst.width, dst.height, src.staging.data(), dst.width * bpp);
  } else {
    const bool depth = src.renderbuffer != 0;
    AttachRead(src);
    if (depth) {
      AttachDraw(nullptr, &dst);
    } else {
      AttachDraw(&dst, nullptr);
    }
    glDisable(GL_SCISSOR_TEST);
    GLbitfield mask = depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
    if (depth && src.dxgi == DXGI_FORMAT_D24_UNORM_S8_UINT) mask |= GL_STENCIL_BUFFER_BIT;
    glBlitFramebuffer(0, 0, GLint(src.width), GLint(src.height), 0, 0, GLint(dst.width),
                      GLint(dst.height), mask, GL_NEAREST);
  }
}

void WebglBackend::AttachRead(const GlTexture& t) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
  if (t.renderbuffer != 0) {
    // The other kind of attachment is removed first, since one left from an earlier call could
    // make the framebuffer incomplete.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, DepthAttachment(t), GL_RENDERBUFFER, t.renderbuffer);
  } else {
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
  }
}

void WebglBackend::AttachDraw(const GlTexture* color, const GlTexture* depth) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
  GLuint c = color != nullptr ? color->texture : 0;
  // These fields must mirror drawFbo_: code that changes its attachments elsewhere has to update
  // them too, or a needed attachment is skipped.
  if (c != attachedColor_) {
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c, 0);
    attachedColor_ = c;
  }
  GLuint z = depth != nullptr ? depth->renderbuffer : 0;
  GLenum point = depth != nullptr ? DepthAttachment(*depth) : GL_DEPTH_STENCIL_ATTACHMENT;
  if (z != attachedDepth_ || point != attachedDepthPoint_) {
    // Detaching the combined point empties both depth and stencil, so going from D24S8 to D32
    // leaves no old stencil behind.
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (z != 0) glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, point, GL_RENDERBUFFER, z);
    attachedDepth_ = z;
    attachedDepthPoint_ = point;
  }
  GLenum buffers = c != 0 ? GL_COLOR_ATTACHMENT0 : GL_NONE;
  glDrawBuffers(1, &buffers);
}

}  // namespace brimora::d3d::webgl
