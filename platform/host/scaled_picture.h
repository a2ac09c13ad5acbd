#pragma once
// The picture on the window's output (scaled_picture.cpp): the whole factor the window is made
// with, the window's fixed size, and where and how large each frame lands on the output.
#include "platform/host/window_state.h"

// The factor the window is made with: the player's, else the desktop's, lowered until the
// window fits the usable part of the screen.
int windowScale(const HostWindow& w);

// The window's client area is the picture times its factor, and the player cannot change it:
// minimum and maximum agree and there is no sizing border, so no maximise is offered.
void fixWindowSize(HostWindow& w);

// Aims the renderer at the picture's place for the output's size as it is now. Cheap when
// nothing changed; true when the place changed, and the back buffer then holds nothing of the
// frame.
bool placePicture(HostWindow& w);

// Before a present: places the picture again if the output's size changed since the frame was
// drawn (and draws the frame there again), blackens the output around the picture, and draws the
// texts at the screen's pixels over it.
void finishPicture(HostWindow& w);
