/*
 * Masks a copy byte for byte, so the length stays.
 */
#include "display_text.h"

std::string DisplayText(const std::string& text) {
  std::string shown = text;
  for (char& c : shown) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) c = '?';
  }
  return shown;
}
