#pragma once

// The command line asks only for information: --help and --version are answered without a
// window or a display, anything else is refused. Returns the exit status when the command line
// has been answered, or -1 when there is none and the game should start.
int answerCommandLine(int argc, const char* const* argv);
