// The page's font matching: a page has no installed faces, so every request is answered with the
// one face the page bundles, cut down to the characters the game draws. No coverage is claimed,
// so the text group asks the face itself which characters it has.
#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/seams.h"

namespace {

// Where the page's file system holds the bundled face (platform/web/CMakeLists.txt).
constexpr const char* bundledFace = "/fonts/help.ttf";

}  // namespace

void warmFontSystem() {}

// The bundled face when the page's files hold it; none, and the text group says so, when not.
bool matchFaces(const FaceRequest& request, std::size_t most, std::vector<OfferedFace>& offered, std::string&) {
    struct stat info {};
    if (most == 0 || stat(bundledFace, &info) != 0 || !S_ISREG(info.st_mode)) return true;
    OfferedFace face;
    face.file = bundledFace;
    face.family = bundledFace;
    face.coversLanguage = true;
    // The bundled face is upright: italic is drawn slanted, as the desktop does for an upright face.
    face.synthesiseItalic = request.italic;
    offered.push_back(std::move(face));
    return true;
}
