#pragma once

// The command line asks for information (--help and --version, answered without a window or a
// display) or sets the window's scale (--scale N, N from 1 to 8, into scale; left alone when not
// given); anything else is refused. Returns the exit status when the command line has been
// answered, or -1 when the game should start.
int answerCommandLine(int argc, const char* const* argv, int& scale);
