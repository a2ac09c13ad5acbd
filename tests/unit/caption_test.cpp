// The window's caption kept in a fixed store: cut only at a character's start.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/caption.h"

TEST(Caption, CutWhereItDoesNotFitAtACharactersStart) {
    // "♪" is three bytes in UTF-8; the store holds seven bytes and the terminator.
    struct Case {
        const char* text;
        std::string kept;
    };
    for (const Case& c : {Case{"", ""}, Case{"Velmora", "Velmora"}, Case{"Velmor♪", "Velmor"},
                          Case{"Velm♪", "Velm♪"}, Case{"Velmo♪♪", "Velmo"}, Case{"♪♪♪", "♪♪"}}) {
        char store[8];
        std::fill(std::begin(store), std::end(store), 'x');
        storeCaption(store, c.text);
        EXPECT_EQ(std::string(store), c.kept) << c.text;
    }
}
