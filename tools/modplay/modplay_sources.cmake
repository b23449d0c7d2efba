# The sources of brimora-modplay's --check, relative to this folder: reading and
# judging module files, both ways of playing them, where a song ends, and the
# check itself. brimora_modplay_core and the build-time module checker
# (check_host) both compile them.
set(BRIMORA_MODPLAY_CHECK_SOURCES
  module_file.cpp
  module_judge.cpp
  module_layout.cpp
  classic_flow.cpp
  playback.cpp
  song_end.cpp
  module_check.cpp)
