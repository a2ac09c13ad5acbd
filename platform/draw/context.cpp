#include "platform/draw/context.h"

DrawContext& drawContext() {
    static DrawContext instance;
    return instance;
}
