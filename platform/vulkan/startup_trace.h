// Start-up timings of the Vulkan backend, for measuring how long the first
// frame takes and where that time goes.
//
// With BRIMORA_PLATFORM_STATS set (non-empty) the backend notes the first
// span of each name (the Vulkan instance, the device, each stage's first
// compilation, the first pipeline, the first present, ...) and writes them at
// exit as one line:
//
//   brimora-vulkan: trace_ms name@begin+duration name@begin+duration ...
//
// begin is CLOCK_MONOTONIC in milliseconds (the clock timeGetTime reads),
// duration in milliseconds, both with one decimal. Spans taken on the warm-up
// thread carry the prefix "warmup.". Without the variable nothing is noted.
#ifndef BRIMORA_PLATFORM_VULKAN_STARTUP_TRACE_H
#define BRIMORA_PLATFORM_VULKAN_STARTUP_TRACE_H

namespace brimora::vk::trace {

bool Enabled();
double NowMs();
// Spans noted on the calling thread from now on are named "warmup.<name>".
void MarkWarmUpThread();
// Notes the span [beginMs, endMs) under `name` (a string literal) unless a
// span of that name was noted before.
void Note(const char* name, double beginMs, double endMs);

// Notes the span from its construction to its destruction.
class Span {
 public:
  explicit Span(const char* name) : name_(name), begin_(Enabled() ? NowMs() : 0.0) {}
  ~Span() {
    if (Enabled()) Note(name_, begin_, NowMs());
  }
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  const char* name_;
  double begin_;
};

}  // namespace brimora::vk::trace

#endif
