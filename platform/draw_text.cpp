// Fonts and text. Not written yet: no font can be made, so no text is drawn.
#include "platform/draw_context.h"
#include "platform/platform.h"

void recordCall(const char*);

void releaseFonts() {}

int makeFont(const char*, int, int, int, int, int, int, int) {
    recordCall("makeFont");
    return -1;
}

int drawTextFormatted(int, int, int, int, const char*, ...) {
    recordCall("drawTextFormatted");
    return -1;
}
