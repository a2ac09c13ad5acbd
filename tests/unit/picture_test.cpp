// Picture contracts on small fixture files, drawn offscreen by the scripted platform.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/scripted/scripted.h"
#include "tests/unit/scripted_game.h"

namespace {

constexpr int grey = fieldGreyPixel;

class Pictures : public ScriptedPlatform {
protected:
    void SetUp() override {
        ScriptedPlatform::SetUp();
        ASSERT_EQ(setScreenMode(1200, 600, 32, 60), 0);
        ASSERT_EQ(initPlatform(), 0);
        ASSERT_EQ(setDrawTarget(backBufferTarget), 0);
        fillRectangle(0, 0, 1200, 600, colourOf(100, 100, 100), 1);
    }

    static int load(const std::string& name) {
        return loadImage((std::string(VELMORA_SOURCE_DIR) + "/tests/fixtures/" + name).c_str(), 0);
    }
};

// Each fixture is 2 x 2, left column black, right column a colour; drawn at scale 10 centred on
// (100, 100), the left column covers columns 90..99 and the right one 100..109.
TEST_F(Pictures, TransparencyFollowsTheFilesColourType) {
    struct Case {
        const char* why;
        const char* file;
        int left;   // pixel seen where the black column lands
        int right;  // pixel seen where the coloured column lands
    };
    const Case cases[] = {
        {"colour with alpha keeps opaque black and blends", "rgba.png", 0x000000, 0xB13232},
        {"colour without alpha: black is transparent, (1,0,0) opaque", "rgb.png", grey, 0x010000},
        {"colour with a transparency chunk keeps alpha", "rgb_trns.png", 0x000000, grey},
        {"palette with a transparency chunk keeps alpha", "palette_trns.png", 0x000000, grey},
        {"palette without one gets the black key", "palette.png", grey, 0x00FF00},
        {"grey gets the black key", "grey.png", grey, 0xC8C8C8},
        {"grey with alpha drops its alpha", "grey_alpha.png", grey, 0xC8C8C8},
        {"16-bit samples are reduced to 8", "rgb16.png", grey, 0x4080C0},
        {"2-bit grey with a transparency chunk drops it", "grey2_trns.png", grey, 0xAAAAAA},
        {"4-bit grey with a transparency chunk drops it", "grey4_trns.png", grey, 0x888888},
        {"8-bit grey with a transparency chunk drops it", "grey8_trns.png", grey, 0x808080},
        {"8-bit grey keying black still gets the black key", "grey8_trns_black.png", grey, 0x808080},
        {"16-bit grey with a transparency chunk drops it", "grey16_trns.png", grey, 0x808080},
    };
    for (const Case& c : cases) {
        fillRectangle(0, 0, 1200, 600, colourOf(100, 100, 100), 1);
        const int image = load(c.file);
        ASSERT_GE(image, 0) << c.why;
        EXPECT_EQ(drawImageRotated(100, 100, 10.0, 0.0, image, 1, 0), 0) << c.why;
        const int left = scripted::backBufferPixel(94, 100);
        const int right = scripted::backBufferPixel(105, 100);
        // Blending may round by one step either way.
        EXPECT_NEAR(left >> 16, c.left >> 16, 1) << c.why;
        EXPECT_NEAR((left >> 8) & 0xFF, (c.left >> 8) & 0xFF, 1) << c.why;
        EXPECT_NEAR(right >> 16, c.right >> 16, 1) << c.why;
        EXPECT_NEAR((right >> 8) & 0xFF, (c.right >> 8) & 0xFF, 1) << c.why;
        EXPECT_NEAR(right & 0xFF, c.right & 0xFF, 1) << c.why;
    }
}

TEST_F(Pictures, BrokenFilesGiveNoHandle) {
    // Each refused at once, in one line naming the file and the cause. A FIFO in the picture's
    // place would block the opening for ever, a device would be read without end: the alarm
    // ends the test if anything waits.
    char pattern[] = "/tmp/velmora-pictures-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    ASSERT_EQ(mkfifo((folder + "/fifo.png").c_str(), 0600), 0);
    const std::string fixtures = std::string(VELMORA_SOURCE_DIR) + "/tests/fixtures/";
    struct Case {
        std::string path;
        const char* cause;
    };
    const Case cases[] = {
        {fixtures + "missing.png", "No such file or directory"},
        {fixtures + "empty.png", "is empty"},
        {fixtures + "truncated_header.png", "truncated PNG header"},
        {fixtures + "truncated_data.png", "truncated or damaged"},
        {fixtures + "not_png.png", "not a PNG"},
        {fixtures + "huge.png", "100000x100000"},
        {fixtures + "many_pixels.png", "5000x5000"},
        {fixtures + "overlong_chunk.png", "truncated or damaged"},
        {folder + "/fifo.png", "is a FIFO"},
        {folder, "is a folder"},
        {"/dev/zero", "is a device"},
    };
    alarm(20);
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(loadImage(c.path.c_str(), 0), -1) << c.path;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("velmora: " + c.path + ": ", 0), 0u) << said;
        EXPECT_NE(said.find(c.cause), std::string::npos) << c.cause << " in " << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    alarm(0);
    unlink((folder + "/fifo.png").c_str());
    rmdir(folder.c_str());
    // A good file after the broken ones still loads, and each load is a new handle.
    const int first = load("rgb.png");
    const int second = load("rgb.png");
    EXPECT_GE(first, 0);
    EXPECT_NE(first, second);
}

// The decoder's own warnings come as one line of the game's about that file; a chunk that is not
// part of the picture (text here, broken) never reaches the decoder, so it says nothing.
TEST_F(Pictures, DecoderWarningsAreOneLineNamingTheFile) {
    struct Case {
        const char* file;
        const char* warning;  // nullptr: nothing is said
    };
    const Case cases[] = {
        {"trns_with_alpha.png", "tRNS: invalid with alpha channel"},
        {"extra_image_data.png", "Too much image data"},
        {"broken_text.png", nullptr},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_GE(load(c.file), 0) << c.file;
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.warning == nullptr) {
            EXPECT_EQ(said, "") << c.file;
            continue;
        }
        EXPECT_EQ(said.rfind(std::string("velmora: ") + VELMORA_SOURCE_DIR + "/tests/fixtures/" + c.file + ": ", 0), 0u)
            << said;
        EXPECT_NE(said.find(c.warning), std::string::npos) << said;
        EXPECT_EQ(said.find("libpng"), std::string::npos) << "the decoder's own prefix is dropped: " << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

// The decoder's warnings are caught without taking standard error from the rest of the process:
// another thread's lines, written all through a run of loads, all reach it, and none is told as
// the decoder's. The wheel takes milliseconds to decode, long enough for the other thread to run
// on a busy machine; the small fixture makes the decoder warn.
TEST_F(Pictures, OtherThreadsLinesReachStandardErrorDuringLoads) {
    constexpr int loads = 40;
    const std::string wheel = std::string(VELMORA_SOURCE_DIR) + "/Data/handle.png";
    testing::internal::CaptureStderr();
    std::atomic<bool> loading{true};
    std::atomic<bool> started{false};
    int written = 0;
    std::thread other([&] {
        while (loading.load() && written < 50000) {
            std::fprintf(stderr, "other thread, line %d\n", written++);
            started = true;
        }
    });
    while (!started.load()) std::this_thread::yield();
    for (int i = 0; i < loads; ++i) {
        EXPECT_GE(loadImage(wheel.c_str(), 0), 0);
        load("extra_image_data.png");
    }
    loading = false;
    other.join();
    const std::string said = testing::internal::GetCapturedStderr();
    // Every line the other thread wrote ends some line of the capture whole, in one pass over it.
    const std::string mark = "other thread, line ";
    std::vector<bool> seen(static_cast<std::size_t>(written), false);
    for (std::size_t start = 0, end; (end = said.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string_view text(said.data() + start, end - start);
        const std::size_t at = text.rfind(mark);
        if (at == std::string_view::npos) continue;
        const std::string_view number = text.substr(at + mark.size());
        int value = 0;
        const auto [past, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error == std::errc() && past == number.data() + number.size() && value >= 0 && value < written &&
            std::to_string(value) == number)
            seen[static_cast<std::size_t>(value)] = true;
    }
    const auto missing = std::find(seen.begin(), seen.end(), false);
    EXPECT_EQ(missing, seen.end()) << "line " << (missing - seen.begin());
    const std::string decoderLine = std::string("velmora: ") + VELMORA_SOURCE_DIR +
                                    "/tests/fixtures/extra_image_data.png: the decoder warned: IDAT: Too much image data\n";
    int decoderLines = 0;
    for (std::size_t at = said.find(decoderLine); at != std::string::npos; at = said.find(decoderLine, at + 1)) ++decoderLines;
    EXPECT_EQ(decoderLines, loads);
    EXPECT_EQ(said.find("warned: other thread"), std::string::npos);
}

TEST_F(Pictures, OpaqueFlagMirrorAndTurn) {
    const int image = load("rgb.png");
    // Opaque: the black column is drawn black.
    drawImageRotated(100, 100, 10.0, 0.0, image, 0, 0);
    EXPECT_EQ(scripted::backBufferPixel(94, 100), 0x000000);
    // Mirrored: the coloured column moves to the left.
    drawImageRotated(300, 100, 10.0, 0.0, image, 0, 1);
    EXPECT_EQ(scripted::backBufferPixel(294, 100), 0x010000);
    EXPECT_EQ(scripted::backBufferPixel(305, 100), 0x000000);
    // A quarter turn clockwise puts the picture's right column below its centre.
    drawImageRotated(500, 100, 10.0, 1.570796326794895, image, 0, 0);
    EXPECT_EQ(scripted::backBufferPixel(500, 105), 0x010000);
    EXPECT_EQ(scripted::backBufferPixel(500, 94), 0x000000);
}

TEST_F(Pictures, WhatDrawsNothing) {
    const int image = load("rgb.png");
    EXPECT_EQ(drawImageRotated(100, 100, 1.0, 0.0, -1, 1, 1), -1);
    EXPECT_EQ(drawImageRotated(100, 100, 1.0, 0.0, image + 100, 1, 1), -1);
    EXPECT_EQ(drawImageRotated(100, 100, 0.0, 0.0, image, 1, 1), -1);
    EXPECT_EQ(drawImageRotated(-500, -500, 1.0, 0.0, image, 1, 1), 0) << "wholly outside still succeeds";
    EXPECT_EQ(drawImageQuad(20, 50, 20, 50, 20, 70, 20, 70, image, 1), -1) << "zero width";
    EXPECT_EQ(drawImageQuad(20, 50, 40, 50, 40, 50, 20, 50, image, 1), -1) << "zero height";
    EXPECT_EQ(drawImageQuad(20, 50, 40, 50, 40, 70, 20, 70, -1, 1), -1);
    EXPECT_EQ(fillRectangle(10, 10, 10, 20, colourOf(1, 2, 3), 1), 0) << "empty rectangle";
    EXPECT_EQ(scripted::backBufferPixel(10, 15), grey);
}

TEST_F(Pictures, RectanglesCoverExactlyTheirColumnsAndRows) {
    fillRectangle(0, 0, 1200, 600, colourOf(100, 100, 100), 1);
    EXPECT_EQ(scripted::backBufferPixel(0, 0), grey);
    EXPECT_EQ(scripted::backBufferPixel(1199, 599), grey);
    // Corners in either order, right and bottom edges excluded.
    fillRectangle(30, 40, 10, 20, colourOf(256 + 7, 8, 9), 1);
    EXPECT_EQ(scripted::backBufferPixel(10, 20), 0x070809) << "components are taken modulo 256";
    EXPECT_EQ(scripted::backBufferPixel(29, 39), 0x070809);
    EXPECT_EQ(scripted::backBufferPixel(30, 39), grey);
    EXPECT_EQ(scripted::backBufferPixel(29, 40), grey);
    // An upright quad stretches the picture over columns x1..x3-1 and rows y1..y3-1.
    const int opaque = load("rgb.png");
    EXPECT_EQ(drawImageQuad(100, 50, 140, 50, 140, 70, 100, 70, opaque, 0), 0);
    EXPECT_EQ(scripted::backBufferPixel(100, 50), 0x000000);
    EXPECT_EQ(scripted::backBufferPixel(139, 69), 0x010000);
    EXPECT_EQ(scripted::backBufferPixel(140, 60), grey);
    EXPECT_EQ(scripted::backBufferPixel(120, 70), grey);
}

// Any other quadrilateral: each quarter of the picture lands at its own corner, the points
// taken clockwise from the top left, and nothing is drawn outside the four edges.
TEST_F(Pictures, QuadrilateralTakesEachCornerOfThePictureToItsPoint) {
    const int quarters = load("quarters.png");
    EXPECT_EQ(drawImageQuad(300, 300, 340, 310, 330, 350, 290, 340, quarters, 1), 0);
    struct Case {
        const char* why;
        int x, y, pixel;
    };
    const Case cases[] = {
        {"top-left quarter at point 1", 307, 312, 0xFF0000},
        {"top-right quarter at point 2", 326, 315, 0x00FF00},
        {"bottom-right quarter at point 3, in the second triangle", 322, 337, 0x0000FF},
        {"bottom-left quarter at point 4", 301, 330, 0xFFFF00},
        {"above the edge from 1 to 2", 328, 302, grey},
        {"outside the edge from 2 to 3", 338, 348, grey},
        {"below the edge from 4 to 3", 302, 348, grey},
        {"outside the edge from 1 to 4", 292, 302, grey},
    };
    for (const Case& c : cases) EXPECT_EQ(scripted::backBufferPixel(c.x, c.y), c.pixel) << c.why;
}

std::string fileBytes(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::string bytes;
    if (file == nullptr) return bytes;
    char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

// The scripted present leaves the buffer magenta, as a real swap may leave it anything: drawing
// on after a present must find the picture there, as if nothing had been shown.
TEST_F(Pictures, PresentingKeepsTheBackBuffer) {
    const int image = load("rgba.png");
    const int font = makeFont("", 20, 3, 3, -1, -1, 0, -1);
    ASSERT_GE(image, 0);
    ASSERT_GE(font, 0);
    struct Case {
        const char* why;
        int extraRectangles;  // one-pixel fills on top: more than a frame's usual record holds
    };
    const Case cases[] = {{"a frame like the game's", 0}, {"a frame of more drawings than the record holds", 5000}};
    for (const Case& c : cases) {
        auto drawFrame = [&] {
            fillRectangle(0, 0, 1200, 600, colourOf(100, 100, 100), 1);
            fillRectangle(10, 10, 60, 40, colourOf(200, 10, 10), 0);
            drawImageRotated(300, 200, 20.0, 0.7, image, 1, 1);
            drawImageQuad(500, 100, 560, 110, 550, 170, 490, 160, image, 1);
            drawImageQuad(600, 100, 640, 100, 640, 120, 600, 120, image, 0);
            drawTextFormatted(20, 500, colourOf(0, 255, 255), font, "%s", "Kept 12.5");
            for (int i = 0; i < c.extraRectangles; ++i) {
                fillRectangle(i % 1000, 300 + i / 1000, i % 1000 + 1, 301 + i / 1000, colourOf(i, i * 3, i * 7), 1);
            }
        };
        // Named for this process: another user's files of the same name in /tmp cannot be replaced.
        const std::string prefix = ::testing::TempDir() + "velmora-" + std::to_string(::getpid()) + "-";
        const std::string unbroken = prefix + "unbroken.png";
        const std::string presented = prefix + "presented.png";
        drawFrame();
        drawTextFormatted(700, 300, colourOf(255, 255, 255), font, "%s", "after");
        ASSERT_EQ(scripted::saveBackBuffer(unbroken.c_str()), 0);
        drawFrame();
        ASSERT_EQ(presentFrame(), 0);
        drawTextFormatted(700, 300, colourOf(255, 255, 255), font, "%s", "after");
        ASSERT_EQ(scripted::saveBackBuffer(presented.c_str()), 0);
        EXPECT_TRUE(fileBytes(unbroken) == fileBytes(presented)) << c.why;
        std::remove(unbroken.c_str());
        std::remove(presented.c_str());
        EXPECT_EQ(presentFrame(), 0);
        EXPECT_EQ(scripted::backBufferPixel(5, 5), grey) << c.why << ": read straight after a present";
    }
}

// Where a present keeps the back buffer (SDL's software renderer and the window's surface), each
// frame is drawn only where its commands changed. Over a course of frames that move, turn,
// scale, recolour, add and drop drawings, pass under a text and repeat themselves, every frame
// must be the very picture drawn whole.
TEST_F(Pictures, FramesDrawnWhereTheyChangedAreTheFramesDrawnWhole) {
    const int image = load("rgba.png");
    const int quarters = load("quarters.png");
    const int font = makeFont("", 20, 3, 3, -1, -1, 0, -1);
    ASSERT_GE(image, 0);
    ASSERT_GE(quarters, 0);
    ASSERT_GE(font, 0);
    constexpr int passes = 24;
    auto drawPass = [&](int pass) {
        const int still = pass / 3;  // every third frame moves nothing
        fillRectangle(0, 0, 1200, 600, colourOf(100, 100, 100), 1);
        fillRectangle(40 + 7 * still, 40, 90 + 7 * still, 70, colourOf(200, 10, 10), 1);
        fillRectangle(300, 300, 340, 330, colourOf(10, 10 * (still % 3), 200), 0);
        drawTextFormatted(20, 520, colourOf(255, 255, 255), font, "%s", "Arrows steer, Space brakes");
        // Turned and moved, once right under the text and once past the picture's edge.
        drawImageRotated(30 + 45 * still, 520 + (still == 7 ? 80 : 0), 12.0, 0.3 * still, quarters, 1, 1);
        drawImageRotated(900, 200, 0.5 + 0.5 * (still % 2), 0.0, image, 1, 1);
        // Turned by an angle that creeps in its last bits, as a settling wheel's does, then
        // moves on by a hundredth.
        drawImageRotated(1000, 420, 6.0, 0.7 + (pass < 16 ? 1e-12 * pass : 0.01), quarters, 1, 1);
        drawImageQuad(500, 100 + still, 560, 110, 550, 170, 490, 160, image, 1);
        if (pass % 10 < 5) drawImageQuad(600, 100, 640, 100, 640, 120, 600, 120, quarters, 0);  // dropped, then back
        drawTextFormatted(700, 40, colourOf(0, 255, 255), font, "%.2fm/s", 1.25 * still);
    };
    const std::string prefix = ::testing::TempDir() + "velmora-" + std::to_string(::getpid()) + "-changed.png";
    auto frames = [&](bool kept) {
        scripted::setPresentKeepsBackBuffer(kept);
        std::vector<std::string> shown;
        for (int pass = 0; pass < passes; ++pass) {
            drawPass(pass);
            EXPECT_EQ(presentFrame(), 0);
            EXPECT_EQ(scripted::saveBackBuffer(prefix.c_str()), 0);
            shown.push_back(fileBytes(prefix));
        }
        std::remove(prefix.c_str());
        return shown;
    };
    // Once before, so that both runs find the texts as the last pass left them (a text drawn
    // again is copied from a picture of it, not drawn as glyphs).
    frames(false);
    const std::vector<std::string> whole = frames(false);
    const std::vector<std::string> changedOnly = frames(true);
    ASSERT_EQ(whole.size(), changedOnly.size());
    for (std::size_t pass = 0; pass < whole.size(); ++pass) {
        EXPECT_FALSE(whole[pass].empty());
        EXPECT_TRUE(whole[pass] == changedOnly[pass]) << "pass " << pass;
    }
    scripted::setPresentKeepsBackBuffer(false);
}

// Pictures share texture pages: however many are loaded, of whatever sizes, none may land on
// another. The wheel is drawn before and after enough cars, pedals and small pictures to fill
// its page and start new ones, and must not change; the last car must draw as the first did.
TEST_F(Pictures, PicturesLoadedLaterNeverOverwriteEarlierOnes) {
    auto data = [](const char* name) { return loadImage((std::string(VELMORA_SOURCE_DIR) + "/Data/" + name).c_str(), 0); };
    auto drawn = [](int image, double angle) {
        fillRectangle(0, 0, 1200, 600, colourOf(100, 100, 100), 1);
        drawImageRotated(600, 300, 1.0, angle, image, 1, 0);
        std::vector<int> pixels;
        for (int y = 60; y < 540; ++y)
            for (int x = 360; x < 840; ++x) pixels.push_back(scripted::backBufferPixel(x, y));
        return pixels;
    };
    const int wheel = data("handle.png");
    const int firstCar = data("car.png");
    ASSERT_GE(wheel, 0);
    ASSERT_GE(firstCar, 0);
    const std::vector<int> wheelBefore = drawn(wheel, 0.3);
    const std::vector<int> carBefore = drawn(firstCar, 1.1);
    int lastCar = -1;
    for (int i = 0; i < 60; ++i) {
        lastCar = data("car.png");
        ASSERT_GE(data("caring.png"), 0);
        ASSERT_GE(data("Accel.png"), 0);
        ASSERT_GE(load("quarters.png"), 0);
    }
    ASSERT_GE(data("handle.png"), 0);  // a second large one, on a page of its own or a new page
    EXPECT_TRUE(drawn(wheel, 0.3) == wheelBefore);
    EXPECT_TRUE(drawn(lastCar, 1.1) == carBefore);
}

TEST(ColourValues, PackForTheThirtyTwoBitBackBuffer) {
    EXPECT_EQ(static_cast<unsigned>(colourOf(100, 100, 100)), 0xFF646464u);
    EXPECT_EQ(static_cast<unsigned>(colourOf(0, 255, 255)), 0xFF00FFFFu);
    EXPECT_EQ(static_cast<unsigned>(colourOf(256, -1, 511)), 0xFF00FFFFu);
}

}  // namespace
