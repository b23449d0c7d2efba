// JavaScript library functions of the web backend (--js-library).
mergeInto(LibraryManager.library, {
  // Hands the browser's main thread back to the browser until its next
  // animation frame (Asyncify; listed in ASYNCIFY_IMPORTS). The program
  // resumes inside callUserCallback, as after emscripten_sleep, so that an
  // exit() it makes from there (the space bar, the closed window) ends the
  // runtime quietly instead of escaping as an uncaught ExitStatus; the
  // keep-alive count covers the wait, so the runtime is not taken for idle.
  brimora_web_next_animation_frame__deps: ['$callUserCallback', '$runtimeKeepalivePush',
                                           '$runtimeKeepalivePop'],
  brimora_web_next_animation_frame: function() {
    Asyncify.handleSleep(function(wakeUp) {
      runtimeKeepalivePush();
      requestAnimationFrame(function() {
        runtimeKeepalivePop();
        callUserCallback(wakeUp);
      });
    });
  },
});
