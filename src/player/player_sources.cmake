# The player's sources, relative to this folder: brimora_player and the host
# checker that a build carrying a module of its own runs (cmake/BrimoraModuleCheck.cmake).
set(BRIMORA_PLAYER_SOURCES
  tables.cpp
  module_format.cpp
  loader.cpp
  sequencer.cpp
  tick_effects.cpp
  mixer.cpp)
