#pragma once
// The page's stand-in for the system's font matching, with just the calls the text group makes.
// A page has no installed fonts: every request is answered with the one face the page bundles
// (webFontFile), which covers the characters the game draws. No charset or language is claimed,
// so the text group asks the face itself which characters it has. Implemented in font_lookup.cpp.

typedef unsigned char FcChar8;
typedef int FcBool;
constexpr FcBool FcFalse = 0;
constexpr FcBool FcTrue = 1;

enum FcResult { FcResultMatch, FcResultNoMatch, FcResultTypeMismatch, FcResultNoId, FcResultOutOfMemory };
enum FcMatchKind { FcMatchPattern, FcMatchFont, FcMatchScan };
enum FcLangResult { FcLangEqual = 0, FcLangDifferentCountry = 1, FcLangDifferentLang = 2 };

#define FC_FAMILY "family"
#define FC_FILE "file"
#define FC_INDEX "index"
#define FC_WEIGHT "weight"
#define FC_SLANT "slant"
#define FC_PIXEL_SIZE "pixelsize"
#define FC_LANG "lang"
#define FC_CHARSET "charset"
#define FC_EMBOLDEN "embolden"
constexpr int FC_SLANT_ROMAN = 0;
constexpr int FC_SLANT_ITALIC = 100;

struct FcPattern;
struct FcCharSet;
struct FcLangSet;
struct FcConfig;
struct FcFontSet {
    int nfont;
    int sfont;
    FcPattern** fonts;
};

// Where the page's file system holds the bundled face.
constexpr const char* webFontFile = "/fonts/help.ttf";

FcBool FcInit();
FcPattern* FcPatternCreate();
void FcPatternDestroy(FcPattern* pattern);
FcBool FcPatternAddString(FcPattern* pattern, const char* object, const FcChar8* value);
FcBool FcPatternAddInteger(FcPattern* pattern, const char* object, int value);
FcBool FcPatternAddDouble(FcPattern* pattern, const char* object, double value);
FcResult FcPatternGetString(const FcPattern* pattern, const char* object, int n, FcChar8** value);
FcResult FcPatternGetInteger(const FcPattern* pattern, const char* object, int n, int* value);
FcResult FcPatternGetBool(const FcPattern* pattern, const char* object, int n, FcBool* value);
FcResult FcPatternGetCharSet(const FcPattern* pattern, const char* object, int n, FcCharSet** value);
FcResult FcPatternGetLangSet(const FcPattern* pattern, const char* object, int n, FcLangSet** value);
FcBool FcConfigSubstitute(FcConfig* config, FcPattern* pattern, FcMatchKind kind);
void FcDefaultSubstitute(FcPattern* pattern);
int FcWeightFromOpenType(int weight);
FcFontSet* FcFontSort(FcConfig* config, FcPattern* pattern, FcBool trim, void* charsets, FcResult* result);
void FcFontSetDestroy(FcFontSet* set);
FcPattern* FcFontRenderPrepare(FcConfig* config, FcPattern* pattern, FcPattern* font);
FcLangResult FcLangSetHasLang(const FcLangSet* languages, const FcChar8* language);
FcBool FcCharSetHasChar(const FcCharSet* charset, unsigned int codepoint);
FcCharSet* FcCharSetCopy(FcCharSet* charset);
void FcCharSetDestroy(FcCharSet* charset);
