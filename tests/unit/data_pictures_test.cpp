// The shipped pictures in Data/, drawn offscreen as the game draws them: they must keep hard
// edges at the game's scales and the cars must stand out from the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "platform/platform.h"
#include "platform/scripted/scripted.h"

namespace {

constexpr int fieldGrey = 0x646464;
constexpr int probe = 0x10C828;  // a second background no picture colour is mistaken for

struct Picture {
    const char* file;
    int width;
    int height;
    int factor;         // whole enlargement of the pixel art; the game shows it at 1 / factor
    bool isCar;
};

const Picture pictures[] = {
    {"caring.png", 80, 160, 2, true},
    {"car.png", 80, 160, 2, true},
    {"handle.png", 450, 450, 5, false},
};

class DataPictures : public ::testing::Test {
protected:
    void SetUp() override {
        scripted::resetWindowAndKeys();
        scripted::resetSound();
        ASSERT_EQ(initPlatform(), 0);
        ASSERT_EQ(setDrawTarget(-2), 0);
    }
    void TearDown() override { shutdownPlatform(); }

    static int load(const Picture& picture) {
        return loadImage((std::string(VELMORA_SOURCE_DIR) + "/Data/" + picture.file).c_str(), 0);
    }

    // Draws the picture on a flat background and calls look(x, y, pixel) for every pixel of the
    // square around it that the picture could reach.
    template <typename Look>
    static void drawOn(int background, int image, double scale, double angle, int reach, Look look) {
        fillRectangle(0, 0, 1200, 600, colourOf(background >> 16, (background >> 8) & 0xFF, background & 0xFF), 1);
        drawImageRotated(600, 300, scale, angle, image, 1, 1);
        for (int y = 300 - reach; y <= 300 + reach; ++y)
            for (int x = 600 - reach; x <= 600 + reach; ++x) look(x, y, scripted::backBufferPixel(x, y));
    }
};

double relativeLuminance(int rgb) {
    auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(rgb >> 16) + 0.7152 * linear((rgb >> 8) & 0xFF) + 0.0722 * linear(rgb & 0xFF);
}

// Every pixel is fully opaque or fully transparent: drawn over two different backgrounds, each
// screen pixel either shows the background both times or the same colour both times. A
// part-transparent pixel mixes in the background and differs between the two.
TEST_F(DataPictures, EveryPixelIsOpaqueOrTransparentAtTheGamesScalesAndTurns) {
    for (const Picture& picture : pictures) {
        const int image = load(picture);
        ASSERT_GE(image, 0) << picture.file;
        const int reach = (picture.width + picture.height) / (2 * picture.factor) + 2;
        for (const double angle : {0.0, 0.4, 1.570796326794895, 2.6}) {
            std::map<long, int> first;
            drawOn(fieldGrey, image, 1.0 / picture.factor, angle, reach,
                   [&](int x, int y, int pixel) { first[y * 2000L + x] = pixel; });
            int mixed = 0;
            drawOn(probe, image, 1.0 / picture.factor, angle, reach, [&](int x, int y, int pixel) {
                const int onGrey = first[y * 2000L + x];
                const bool background = onGrey == fieldGrey && pixel == probe;
                if (!background && onGrey != pixel) ++mixed;
            });
            EXPECT_EQ(mixed, 0) << picture.file << " at angle " << angle << ": part-transparent pixels";
        }
    }
}

// Drawn at full size, the picture is made of factor x factor blocks of one colour, so the game's
// nearest-neighbour sampling at 1 / factor loses no detail whichever sample of a block it takes.
TEST_F(DataPictures, PixelArtIsEnlargedByAWholeFactor) {
    for (const Picture& picture : pictures) {
        const int image = load(picture);
        ASSERT_GE(image, 0) << picture.file;
        fillRectangle(0, 0, 1200, 600, colourOf(16, 200, 40), 1);
        drawImageRotated(600, 300, 1.0, 0.0, image, 1, 0);
        const int left = 600 - picture.width / 2;
        const int top = 300 - picture.height / 2;
        int broken = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const int corner = scripted::backBufferPixel(left + x - x % picture.factor, top + y - y % picture.factor);
                if (scripted::backBufferPixel(left + x, top + y) != corner) ++broken;
            }
        EXPECT_EQ(broken, 0) << picture.file << ": pixels that differ from their block";
    }
}

// The commonest colour of a car is its body; in luminance it must stand at least 2:1 against the
// field, so the car stays visible in greyscale and to colour-blind players.
TEST_F(DataPictures, CarBodiesStandOutFromTheField) {
    for (const Picture& picture : pictures) {
        if (!picture.isCar) continue;
        const int image = load(picture);
        ASSERT_GE(image, 0) << picture.file;
        std::map<int, int> counts;
        drawOn(fieldGrey, image, 1.0, 0.0, picture.height / 2,
               [&](int, int, int pixel) { if (pixel != fieldGrey) ++counts[pixel]; });
        ASSERT_FALSE(counts.empty()) << picture.file;
        int body = counts.begin()->first;
        for (const auto& [colour, count] : counts)
            if (count > counts[body]) body = colour;
        const double lighter = std::max(relativeLuminance(body), relativeLuminance(fieldGrey));
        const double darker = std::min(relativeLuminance(body), relativeLuminance(fieldGrey));
        EXPECT_GE((lighter + 0.05) / (darker + 0.05), 2.0) << picture.file << " body colour " << std::hex << body;
    }
}

}  // namespace
