// Built into the render tests in the sanitizer build only.
//
// Mesa's lavapipe allocates small blocks with calloc from the shader code it
// compiles at run time (llvmpipe's JIT) and keeps them until the process ends.
// Their stacks end in that generated code, which LeakSanitizer cannot name
// ("<unknown module>"), so they can only be matched by the allocator. Our own
// code allocates with operator new, never calloc, so its leaks still count.
extern "C" const char* __lsan_default_suppressions() { return "leak:__interceptor_calloc\n"; }
