// The window's own rules before initPlatform (platform/rules.h), through the scripted window:
// what is refused changes nothing, so the picture is made at the last size that was accepted.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/scripted/scripted.h"
#include "tests/unit/scripted_game.h"

namespace {

using WindowRules = ScriptedPlatform;

TEST_F(WindowRules, ARefusedScreenModeKeepsTheLastOne) {
    ASSERT_EQ(setScreenMode(300, 200, 32, 60), 0);
    struct Case {
        const char* why;
        int width, height, colourBits;
    };
    const Case refused[] = {
        {"no width", 0, 600, 32},
        {"a negative height", 1200, -600, 32},
        {"24 colour bits", 1200, 600, 24},
        {"no colour bits", 1200, 600, 0},
    };
    for (const Case& c : refused) EXPECT_EQ(setScreenMode(c.width, c.height, c.colourBits, 60), -1) << c.why;
    for (const int bits : {8, 16}) EXPECT_EQ(setScreenMode(300, 200, bits, 0), 0) << bits << " colour bits";
    ASSERT_EQ(initPlatform(), 0);
    EXPECT_NE(scripted::backBufferPixel(299, 199), -1) << "the last accepted size, 300 x 200";
    EXPECT_EQ(scripted::backBufferPixel(300, 199), -1);
    EXPECT_EQ(scripted::backBufferPixel(299, 200), -1);
}

TEST_F(WindowRules, ScaleFactorsZeroToEight) {
    struct Case {
        int factor, answer;
    };
    const Case cases[] = {{-1, -1}, {0, 0}, {1, 0}, {8, 0}, {9, -1}};
    for (const Case& c : cases) EXPECT_EQ(setWindowScale(c.factor), c.answer) << "factor " << c.factor;
}

}  // namespace
