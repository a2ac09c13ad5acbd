// The speed readout on the scripted platform: the number as formatted, and the bar as drawn.
#include <gtest/gtest.h>

#include <string>

#include "app/game.h"
#include "platform/scripted/scripted.h"
#include "platform/probes/text_query.h"
#include "render/panel.h"
#include "render/scene.h"
#include "tests/unit/scripted_game.h"

namespace {

constexpr int cyan = 0x00FFFF;

using SpeedReadout = StartedGame;

bool anyPixel(int left, int top, int right, int bottom, int colour) {
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (scripted::backBufferPixel(x, y) == colour) return true;
        }
    }
    return false;
}

TEST_F(SpeedReadout, NumberAndBarFollowTheSpeedMagnitude) {
    struct Case {
        double speed;
        const char* text;
        int barEnd;  // R: the bar covers columns 20 to R - 1; 20 means no bar
    };
    const Case cases[] = {
        {0.0, "0.00m/s", 20},     // at rest
        {-5.0, "1.39m/s", 170},   // reversing reads like driving forward
        {9.0, "2.50m/s", 290},
        {19.99, "5.55m/s", 619},  // near the sports car's top speed
        {0.033, "0.01m/s", 20},   // under one pixel of bar
        {-0.034, "0.01m/s", 21},  // just over: one column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed));
        drawBackground(state);
        state.car.speed = c.speed;
        drawSpeedReadout(state);

        EXPECT_STREQ(lastFormattedText(), c.text);
        EXPECT_TRUE(anyPixel(20, 20, 120, 40, cyan)) << "no cyan in the number's box";

        const Box bar = inkedBox(10, 45, 640, 76);
        if (c.barEnd == 20) {
            EXPECT_TRUE(bar.empty()) << "bar drawn from column " << bar.left << " to " << bar.right - 1;
        } else {
            EXPECT_EQ(bar.left, 20);
            EXPECT_EQ(bar.right, c.barEnd);
            EXPECT_EQ(bar.top, 50);
            EXPECT_EQ(bar.bottom, 70);
        }
    }
}

}  // namespace
