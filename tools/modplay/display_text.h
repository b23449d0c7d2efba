// Text from a module file made safe to show on a terminal.
#ifndef BRIMORA_TOOLS_MODPLAY_DISPLAY_TEXT_H
#define BRIMORA_TOOLS_MODPLAY_DISPLAY_TEXT_H

#include <string>

// The bytes of `text` with every byte outside printable ASCII (control bytes,
// DEL, and everything from 0x80 up, whose meaning depends on the terminal's
// character set and which can form C1 control sequences) replaced by '?'.
// Everything a module names (title, sample names) passes through here before
// it is printed.
std::string DisplayText(const std::string& text);

#endif
