#pragma once
// Between the host window group's two files: the window tells the keyboard when focus goes.

// Empties the key snapshot, so no key is seen held after the window lost the focus.
void forgetHeldKeys();
