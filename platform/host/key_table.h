#pragma once
// The host's key table. The game asks by DirectInput key code; SDL keeps the key state by
// scancode (the USB usage numbers: the key's place on the keyboard, whatever it types). Letters
// go by their label, as the layout types them; every other key by its place, which is the same on
// every layout.
#include <array>
#include <functional>

// For each key code 0..255 the scancode that answers for it, 0 for none.
using KeyScancodes = std::array<int, 256>;

// scancodeOfLetter('a'..'z'): the scancode of the key that types that letter on the current
// layout, 0 when none does. A letter no key types (a layout without Latin letters) is read at
// its place on a US keyboard, unless a key labelled with another letter is there.
KeyScancodes keyScancodes(const std::function<int(char letter)>& scancodeOfLetter);
