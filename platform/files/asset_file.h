#pragma once
// Reading the game's picture and sound files, and the standard streams every program here
// writes its messages to. Free of SDL and OpenAL headers: the programs' mains include it.
#include <cstddef>
#include <string>
#include <vector>

// Reads a whole file into bytes. Only a plain file of 1 to mostBytes bytes is read: a FIFO, a
// device or a folder in its place is refused without waiting on it, and the size is judged
// before anything is read. False, with why saying what is wrong in a few words (the system's
// own words where it gave a reason), e.g. "cannot be opened: No such file or directory".
bool readAssetFile(const char* path, std::size_t mostBytes, std::vector<unsigned char>& bytes, std::string& why);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that files, sockets and
// display connections opened later never take their numbers and receive the program's messages.
// Call first thing in main.
void keepStandardStreamsOpen();
