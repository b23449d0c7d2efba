// The page's view of the run's frame counts (run_stats.h), for its tests.
#include <emscripten.h>

#include "run_stats.h"
#include "web_internal.h"

extern "C" EMSCRIPTEN_KEEPALIVE uint32_t BrimoraWebFramesPresented(void) {
  return brimora::stats::FramesPresented();
}

extern "C" EMSCRIPTEN_KEEPALIVE int32_t BrimoraWebFirstFramePresentedMs(void) {
  return brimora::stats::FirstFramePresentedMs();
}
