// Virtual keys on SDL scancodes, and GetAsyncKeyState's two bits:
// 0x8000 while the key is down now, 0x0001 when it was pressed since the
// previous query (of that key, by any thread).
#include <atomic>

#include "sdl_internal.h"

namespace brimora::sdl {
namespace {

struct KeyPair {
  int vk;
  SDL_Scancode scancode;
};

// Virtual keys for the keys this layer reports. Modifier keys are listed
// twice: the generic code (VK_SHIFT) covers both sides.
constexpr KeyPair kFixedKeys[] = {
    {VK_BACK, SDL_SCANCODE_BACKSPACE},  {VK_TAB, SDL_SCANCODE_TAB},
    {VK_RETURN, SDL_SCANCODE_RETURN},   {VK_RETURN, SDL_SCANCODE_KP_ENTER},
    {VK_SHIFT, SDL_SCANCODE_LSHIFT},    {VK_SHIFT, SDL_SCANCODE_RSHIFT},
    {VK_CONTROL, SDL_SCANCODE_LCTRL},   {VK_CONTROL, SDL_SCANCODE_RCTRL},
    {VK_MENU, SDL_SCANCODE_LALT},       {VK_MENU, SDL_SCANCODE_RALT},
    {0x13, SDL_SCANCODE_PAUSE},         {0x14, SDL_SCANCODE_CAPSLOCK},
    {VK_ESCAPE, SDL_SCANCODE_ESCAPE},   {VK_SPACE, SDL_SCANCODE_SPACE},
    {0x21, SDL_SCANCODE_PAGEUP},        {0x22, SDL_SCANCODE_PAGEDOWN},
    {0x23, SDL_SCANCODE_END},           {0x24, SDL_SCANCODE_HOME},
    {VK_LEFT, SDL_SCANCODE_LEFT},       {VK_UP, SDL_SCANCODE_UP},
    {VK_RIGHT, SDL_SCANCODE_RIGHT},     {VK_DOWN, SDL_SCANCODE_DOWN},
    {0x2D, SDL_SCANCODE_INSERT},        {0x2E, SDL_SCANCODE_DELETE},
    {0xA0, SDL_SCANCODE_LSHIFT},        {0xA1, SDL_SCANCODE_RSHIFT},
    {0xA2, SDL_SCANCODE_LCTRL},         {0xA3, SDL_SCANCODE_RCTRL},
    {0xA4, SDL_SCANCODE_LALT},          {0xA5, SDL_SCANCODE_RALT},
};

// Scancodes of one virtual key (at most two), or none.
int ScancodesOf(int vk, SDL_Scancode out[2]) {
  if (vk >= 'A' && vk <= 'Z') {
    out[0] = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (vk - 'A'));
    return 1;
  }
  if (vk >= '1' && vk <= '9') {
    out[0] = static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (vk - '1'));
    return 1;
  }
  if (vk == '0') {
    out[0] = SDL_SCANCODE_0;
    return 1;
  }
  if (vk >= 0x70 && vk <= 0x7B) {  // VK_F1 .. VK_F12
    out[0] = static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + (vk - 0x70));
    return 1;
  }
  int n = 0;
  for (const KeyPair& k : kFixedKeys) {
    if (k.vk == vk && n < 2) out[n++] = k.scancode;
  }
  return n;
}

// One flag per virtual key; set by the event watch, taken by the query.
std::atomic<bool> g_pressedSinceQuery[256];

}  // namespace

int VirtualKeyFromScancode(SDL_Scancode scancode) {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    return 'A' + (scancode - SDL_SCANCODE_A);
  }
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
    return '1' + (scancode - SDL_SCANCODE_1);
  }
  if (scancode == SDL_SCANCODE_0) return '0';
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
    return 0x70 + (scancode - SDL_SCANCODE_F1);
  }
  for (const KeyPair& k : kFixedKeys) {
    if (k.scancode == scancode) return k.vk;  // the generic code comes first
  }
  return 0;
}

void NotePress(SDL_Scancode scancode) {
  int vk = VirtualKeyFromScancode(scancode);
  if (vk == 0) return;
  g_pressedSinceQuery[vk].store(true);
  // The side-specific codes see the press too.
  for (const KeyPair& k : kFixedKeys) {
    if (k.scancode == scancode && k.vk != vk) g_pressedSinceQuery[k.vk].store(true);
  }
}

}  // namespace brimora::sdl

extern "C" SHORT WINAPI GetAsyncKeyState(int vKey) {
  using namespace brimora::sdl;
  if (vKey <= 0 || vKey > 255) return 0;
  SDL_Scancode scancodes[2];
  int count = ScancodesOf(vKey, scancodes);
  if (count == 0) return 0;
  bool down = false;
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
    // Asynchronous: the state now, not as of the last message read.
    if (OnVideoThread()) SDL_PumpEvents();
    const Uint8* state = SDL_GetKeyboardState(nullptr);
    for (int i = 0; i < count; ++i) down = down || state[scancodes[i]] != 0;
  }
  bool pressed = g_pressedSinceQuery[vKey].exchange(false);
  unsigned bits = (down ? 0x8000u : 0u) | (pressed ? 0x0001u : 0u);
  return static_cast<SHORT>(static_cast<uint16_t>(bits));
}
