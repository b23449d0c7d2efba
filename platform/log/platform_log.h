// The platform layer's own log: one line at a time on standard error (in the
// browser, the console), for the drawing backends' diagnostics. Each line is
// written whole, so lines of several threads do not mix.
#ifndef BRIMORA_PLATFORM_LOG_PLATFORM_LOG_H
#define BRIMORA_PLATFORM_LOG_PLATFORM_LOG_H

#include <string>

namespace brimora::log {

// "INFO: text": a diagnostic the program carries on after (the form the
// desktop's lines have always had).
void Info(const std::string& text);

// The text as it stands, for lines that carry their own label
// ("brimora-vulkan: validation: ...") or none.
void Line(const std::string& text);

}  // namespace brimora::log

#endif
