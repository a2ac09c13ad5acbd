#pragma once
// The window's caption as the window groups keep it: a copy in a fixed store, cut where it does
// not fit at a character's start, so a long UTF-8 caption never ends in half a character.
#include <algorithm>
#include <cstddef>
#include <cstring>

template <std::size_t Size>
void storeCaption(char (&store)[Size], const char* text) {
    static_assert(Size > 0, "a store for at least the terminator");
    const std::size_t whole = std::strlen(text);
    std::size_t length = std::min(whole, Size - 1);
    if (length < whole) {
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(store, text, length);
    store[length] = '\0';
}
