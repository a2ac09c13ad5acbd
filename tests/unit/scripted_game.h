#pragma once
// What every unit test starts from: a fresh scripted platform (no keys, no hook, no call log,
// every sound at 44100 Hz), shut down again afterwards; and the game started on it as main
// starts it.
#include <gtest/gtest.h>

#include "app/game.h"
#include "platform/platform.h"
#include "platform/scripted.h"
#include "render/scene.h"

// The field grey as scripted::backBufferPixel reads it.
inline constexpr int fieldGreyPixel = fieldGrey.red << 16 | fieldGrey.green << 8 | fieldGrey.blue;

class ScriptedPlatform : public ::testing::Test {
protected:
    // drawing false: the stages run without touching a pixel, for tests that read only the state.
    explicit ScriptedPlatform(bool drawing = true) : drawing_(drawing) {}

    void SetUp() override {
        scripted::reset();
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
