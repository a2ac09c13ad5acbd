#pragma once
// How far a game controller's trigger or stick must go to hold its key, as a share of its full
// travel, on every platform that reads controllers (host/input.cpp; the page's pads.js, which
// web/input.cpp hands these to): a trigger counts past about a third of its travel, the stick past
// half of its way to either side; each lets go only a little below that, so a hand resting near
// the point does not make the key flicker.

struct TravelShare {
    int parts;
    int of;
};

constexpr TravelShare triggerPressShare{1, 3};
constexpr TravelShare triggerReleaseShare{1, 4};
constexpr TravelShare stickPressShare{1, 2};
constexpr TravelShare stickReleaseShare{2, 5};

constexpr int shareOf(int full, TravelShare share) { return full * share.parts / share.of; }
constexpr double shareOf(TravelShare share) { return static_cast<double>(share.parts) / share.of; }
