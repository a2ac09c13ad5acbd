#pragma once
// What every unit test starts from: a fresh scripted platform (no keys, no hook, no call log,
// every sound at 44100 Hz), shut down again afterwards; and the game started on it as main
// starts it.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/game.h"
#include "platform/platform.h"
#include "platform/scripted/scripted.h"
#include "render/scene.h"

// The field grey as scripted::backBufferPixel reads it.
inline constexpr int fieldGreyPixel = fieldGrey.red << 16 | fieldGrey.green << 8 | fieldGrey.blue;

// A box of drawn pixels; empty until a pixel is added.
struct Box {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // right and bottom exclusive
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right < 0; }
};

// Where the back buffer is not the field's grey, within [left, right) x [top, bottom).
inline Box inkedBox(int left, int top, int right, int bottom) {
    Box box;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (scripted::backBufferPixel(x, y) == fieldGreyPixel) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    return box;
}

class ScriptedPlatform : public ::testing::Test {
protected:
    // drawing false: the stages run without touching a pixel, for tests that read only the state.
    explicit ScriptedPlatform(bool drawing = true) : drawing_(drawing) {}

    void SetUp() override {
        scripted::resetWindowAndKeys();
        scripted::resetSound();
        scripted::setDrawingEnabled(drawing_);
    }
    void TearDown() override {
        scripted::setCallLog(nullptr);
        shutdownPlatform();
    }

private:
    bool drawing_;
};

class StartedGame : public ScriptedPlatform {
protected:
    explicit StartedGame(bool drawing = true) : ScriptedPlatform(drawing) {}

    void SetUp() override {
        ScriptedPlatform::SetUp();
        ASSERT_EQ(startUp(state), 0);
    }

    GameState state;
};
