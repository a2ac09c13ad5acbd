#include "app/game.h"

#include "audio/engine_sound.h"
#include "platform/platform.h"
#include "render/panel.h"
#include "render/scene.h"
#include "vehicle/driving.h"

int startUp(GameState& state) {
    setScreenMode(static_cast<int>(screenWidth), static_cast<int>(screenHeight), 32, 60);
    setLogFileEnabled(0);
    setWindowCaption("Velmora♪");
    setWindowIconId(programIconId);
    setWindowedMode(1);
    const int started = initPlatform();
    if (started != 0) return started;
    setDrawTarget(backBufferTarget);

    GameAssets& assets = state.assets;
    assets.sportsCarImage = loadImage(SportsCar.spriteFile, 0);
    assets.wheelImage = loadImage("Data/handle.png", 0);
    assets.pedalImage = loadImage("Data/Accel.png", 0);

    state.currentProfile = &SportsCar;
    state.car = CarState{};
    state.pedals = PedalLevels{};

    openSounds(state);
    createFonts(state);
    startSoundLoops(state);
    return 0;
}

void runFrameLoop(GameState& state) {
    while (runOnePass(state)) {
    }
}

bool runOnePass(GameState& state) {
    // presentFrame's wait for the retrace is the only pacing, and the picture drawn by a pass is
    // shown by the next pass's presentFrame.
    if (presentFrame() != 0 || pumpMessages() != 0 || clearDrawTarget() != 0) return false;
    runStages(state);
    return true;
}

void runStages(GameState& state) {
    selectProfile(state);
    selectGear(state);  // stages 2-4 see last frame's speed: the sound lags the picture a frame
    setEnginePitch(state);
    setTyreVolume(state);
    drawBackground(state);
    updateDriving(state);
    moveCar(state);
    drawCar(state);
    drawInstruments(state);
    wrapAtEdges(state);  // after drawing: a car crossing an edge is drawn past it once
    drawSpeedReadout(state);
    drawHelpLine(state);
}

void shutDown(GameState&) { shutdownPlatform(); }
