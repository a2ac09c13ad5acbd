// Which key answers for each key code on a given layout: letters by their label, the rest by
// their place. Scancodes are USB usage numbers: a to z at 4 to 29, in a row.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/host/key_table.h"
#include "platform/platform.h"

namespace {

constexpr int placeOf(char letter) { return 4 + (letter - 'a'); }
constexpr int semicolonPlace = 51;
constexpr int spacePlace = 44, rightPlace = 79, leftPlace = 80, downPlace = 81, upPlace = 82;
constexpr int keyQ = 0x10, keyW = 0x11, keyY = 0x15, keyZ = 0x2C, keyM = 0x32;

// A layout: the letters that do not sit at their US place, where they are; missing: no key
// types them.
struct Layout {
    std::string name;
    std::map<char, int> moved;
    std::string missing;
};

KeyScancodes tableFor(const Layout& layout) {
    return keyScancodes([&layout](char letter) {
        if (layout.missing.find(letter) != std::string::npos) return 0;
        const auto moved = layout.moved.find(letter);
        return moved != layout.moved.end() ? moved->second : placeOf(letter);
    });
}

TEST(KeyTable, LettersFollowTheLayoutArrowsAndSpaceStayInPlace) {
    const std::string allLetters = "abcdefghijklmnopqrstuvwxyz";
    const struct Case {
        Layout layout;
        std::map<int, int> expected;  // key code -> scancode
    } cases[] = {
        {{"us", {}, ""}, {{keyA, placeOf('a')}, {keyS, placeOf('s')}, {keyQ, placeOf('q')}}},
        {{"fr", {{'a', placeOf('q')}, {'q', placeOf('a')}, {'z', placeOf('w')}, {'w', placeOf('z')}, {'m', semicolonPlace}}, ""},
         {{keyA, placeOf('q')}, {keyS, placeOf('s')}, {keyQ, placeOf('a')}, {keyW, placeOf('z')}, {keyM, semicolonPlace}}},
        {{"de", {{'y', placeOf('z')}, {'z', placeOf('y')}}, ""},
         {{keyA, placeOf('a')}, {keyS, placeOf('s')}, {keyY, placeOf('z')}, {keyZ, placeOf('y')}}},
        {{"ru", {}, allLetters}, {{keyA, placeOf('a')}, {keyS, placeOf('s')}, {keyQ, placeOf('q')}, {keyM, placeOf('m')}}},
        // Only some letters: a missing one keeps its place unless a labelled letter is there.
        {{"partial", {{'q', placeOf('a')}}, "as"}, {{keyQ, placeOf('a')}, {keyA, 0}, {keyS, placeOf('s')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout.name);
        const KeyScancodes table = tableFor(c.layout);
        for (const auto& [code, scancode] : c.expected) EXPECT_EQ(table[static_cast<std::size_t>(code)], scancode) << code;
        EXPECT_EQ(table[keyUp], upPlace);
        EXPECT_EQ(table[keyDown], downPlace);
        EXPECT_EQ(table[keyLeft], leftPlace);
        EXPECT_EQ(table[keyRight], rightPlace);
        EXPECT_EQ(table[keySpace], spacePlace);
    }
}

}  // namespace
