// Whether a file from outside is a module of a layout the player reads, judged
// before it is loaded: the player's own loader trusts what it is given and
// would play any bytes as a 15-sample module.
#ifndef BRIMORA_TOOLS_MODPLAY_MODULE_JUDGE_H
#define BRIMORA_TOOLS_MODPLAY_MODULE_JUDGE_H

#include <cstddef>
#include <optional>
#include <string>

// Returns nothing for an image that may be played, or one line (without the
// program's or the file's name) saying why the image is plainly not a module
// of the supported layouts. Every rule lives here, each with its reason.
std::optional<std::string> JudgeModuleImage(const unsigned char* image, size_t size);

#endif
