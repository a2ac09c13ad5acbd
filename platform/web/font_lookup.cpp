// The page's font matching (fontconfig/fontconfig.h here): one bundled face answers every request.
#include <fontconfig/fontconfig.h>

#include <sys/stat.h>

#include <cstring>

struct FcPattern {
    int unused;
};

namespace {

FcPattern theFace{};
FcPattern* faceList[] = {&theFace};

bool faceBundled() {
    struct stat info {};
    return stat(webFontFile, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

FcBool FcInit() { return FcTrue; }
FcPattern* FcPatternCreate() { return new FcPattern{}; }
void FcPatternDestroy(FcPattern* pattern) {
    if (pattern != &theFace) delete pattern;
}
FcBool FcPatternAddString(FcPattern*, const char*, const FcChar8*) { return FcTrue; }
FcBool FcPatternAddInteger(FcPattern*, const char*, int) { return FcTrue; }
FcBool FcPatternAddDouble(FcPattern*, const char*, double) { return FcTrue; }

FcResult FcPatternGetString(const FcPattern* pattern, const char* object, int n, FcChar8** value) {
    if (pattern != &theFace || n != 0 || std::strcmp(object, FC_FILE) != 0) return FcResultNoMatch;
    *value = reinterpret_cast<FcChar8*>(const_cast<char*>(webFontFile));
    return FcResultMatch;
}

FcResult FcPatternGetInteger(const FcPattern* pattern, const char* object, int n, int* value) {
    if (pattern != &theFace || n != 0) return FcResultNoMatch;
    if (std::strcmp(object, FC_INDEX) == 0) *value = 0;
    else if (std::strcmp(object, FC_SLANT) == 0) *value = FC_SLANT_ROMAN;
    else return FcResultNoMatch;
    return FcResultMatch;
}

FcResult FcPatternGetBool(const FcPattern*, const char*, int, FcBool*) { return FcResultNoMatch; }
FcResult FcPatternGetCharSet(const FcPattern*, const char*, int, FcCharSet**) { return FcResultNoMatch; }
FcResult FcPatternGetLangSet(const FcPattern*, const char*, int, FcLangSet**) { return FcResultNoMatch; }
FcBool FcConfigSubstitute(FcConfig*, FcPattern*, FcMatchKind) { return FcTrue; }
void FcDefaultSubstitute(FcPattern*) {}
int FcWeightFromOpenType(int weight) { return weight; }

// The bundled face when the page's files hold it; none, and the text group says so, when not.
FcFontSet* FcFontSort(FcConfig*, FcPattern*, FcBool, void*, FcResult* result) {
    const bool found = faceBundled();
    if (result != nullptr) *result = found ? FcResultMatch : FcResultNoMatch;
    return new FcFontSet{found ? 1 : 0, 1, faceList};
}

void FcFontSetDestroy(FcFontSet* set) { delete set; }
// No emboldening: the face is drawn as it is.
FcPattern* FcFontRenderPrepare(FcConfig*, FcPattern*, FcPattern*) { return nullptr; }
FcLangResult FcLangSetHasLang(const FcLangSet*, const FcChar8*) { return FcLangEqual; }
FcBool FcCharSetHasChar(const FcCharSet*, unsigned int) { return FcTrue; }
FcCharSet* FcCharSetCopy(FcCharSet* charset) { return charset; }
void FcCharSetDestroy(FcCharSet*) {}
