#pragma once
// The frequency rule platform.h states, as one table that both sound twins must keep: the host
// group's tests and the scripted group's apply it alike, so the two cannot drift apart.
#include <climits>

struct FrequencyCase {
    const char* why;
    int frequencyHz;  // passed to setSoundFrequency
    int reportedHz;   // what getSoundFrequency answers after it: the rate that plays
};

// Rows apply in turn to one sound of this own rate, each undoing the last, so a value that
// sticks shows. The sound plays at reportedHz / frequencyRuleOwnRateHz times normal speed.
inline constexpr int frequencyRuleOwnRateHz = 22050;
inline constexpr FrequencyCase frequencyRuleCases[] = {
    {"half the own rate", 11025, 11025},
    {"0 is the own rate", 0, 22050},
    {"just under twice the own rate", 44099, 44099},
    {"-1 is the own rate", -1, 22050},
    {"exactly twice", 44100, 44100},
    {"a low rate in between", 1000, 1000},
    {"above twice ends at twice", 44101, 44100},
    {"far above", INT_MAX, 44100},
    {"1 Hz plays, very slowly", 1, 1},
    {"other negatives end at twice", -2, 44100},
    {"the lowest int too", INT_MIN, 44100},
};
