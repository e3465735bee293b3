// Tests of the display through SDL's X11 driver on a private Xvfb, read back from the X screen.
#include "display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "frame_step.h"
#include "scoped_variable.h"
#include "tracking_types.h"
#include "xvfb_server.h"

namespace {

// SDL video on its X11 driver, on an Xvfb of the given size.
class ScreenSession {
public:
    ScreenSession(int width, int height) : server_(width, height) {
        if (!server_.running()) {
            return;
        }
        setenv("DISPLAY", server_.name().c_str(), 1);
        // Named explicitly: left to choose, SDL may take its text-mode driver.
        setenv("SDL_VIDEODRIVER", "x11", 1);
        sdlUp_ = SDL_Init(SDL_INIT_VIDEO) == 0;
    }
    ~ScreenSession() {
        if (sdlUp_) {
            SDL_Quit();
        }
    }
    bool up() const { return sdlUp_; }
    cv::Mat grab() const { return server_.grabScreen(); }

private:
    XvfbServer server_;
    bool sdlUp_ = false;
};

// The start-up picture, worked out independently of the drawing code.
cv::Vec3b checkerboardAt(int x, int y) {
    const uchar v = (x / 64 + y / 64) % 2 == 1 ? 255 : 0;
    return cv::Vec3b(v, v, v);
}

// Opens the display with standard output captured: the display module prints nothing.
std::string openCapturingStdout(std::optional<Display>& display) {
    testing::internal::CaptureStdout();
    display.emplace();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(Display, FirstPictureReachesTheScreenExactly) {
    ScreenSession session(kDisplayWidth, kDisplayHeight);
    ASSERT_TRUE(session.up()) << "no Xvfb or no SDL video";
    std::optional<Display> display;  // after the session, so it goes before SDL_Quit
    EXPECT_EQ(openCapturingStdout(display), "");
    ASSERT_EQ(display->opening(), DisplayOpening::kOpened);
    EXPECT_EQ(display->image()->widthStep, 2564);
    const FrameStep frameStep(display->image());
    display->present();

    const cv::Mat screen = session.grab();
    ASSERT_EQ(screen.size(), cv::Size(kDisplayWidth, kDisplayHeight));
    struct Case {
        int x, y;
        int level;
    } named[] = {{0, 0, 0},     {63, 63, 0},    {64, 0, 255},  {0, 64, 255}, {64, 64, 0},
                 {832, 0, 255}, {853, 0, 255},  {831, 0, 0},   {0, 448, 255}, {0, 479, 255},
                 {853, 479, 0}, {853, 447, 255}};
    for (const Case& c : named) {
        EXPECT_EQ(screen.at<cv::Vec3b>(c.y, c.x), cv::Vec3b::all(c.level))
            << "(" << c.x << ", " << c.y << ")";
    }
    // Every pixel, so a sheared or shifted row shows wherever it is.
    int wrong = 0;
    for (int y = 0; y < screen.rows; ++y) {
        for (int x = 0; x < screen.cols; ++x) {
            wrong += screen.at<cv::Vec3b>(y, x) != checkerboardAt(x, y);
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels off the checkerboard";
}

TEST(Display, PresentsExactlyWhatIsDrawn) {
    ScreenSession session(kDisplayWidth, kDisplayHeight);
    ASSERT_TRUE(session.up()) << "no Xvfb or no SDL video";
    Display display;
    ASSERT_EQ(display.opening(), DisplayOpening::kOpened);
    cv::Mat image = cv::cvarrToMat(display.image());
    image.setTo(cv::Scalar::all(0));
    cv::rectangle(image, cv::Rect(200, 100, 40, 30), cv::Scalar(0, 255, 0), cv::FILLED);
    cv::rectangle(image, cv::Rect(600, 300, 40, 30), cv::Scalar(255, 0, 0), cv::FILLED);
    cv::rectangle(image, cv::Rect(700, 50, 40, 30), cv::Scalar(0, 0, 255), cv::FILLED);
    // A one-pixel column down the whole height: with a 2562-byte pitch it
    // would drift two bytes per row.
    cv::line(image, cv::Point(100, 0), cv::Point(100, kDisplayHeight - 1), cv::Scalar::all(255));
    display.present();

    const cv::Mat screen = session.grab();
    ASSERT_EQ(screen.size(), cv::Size(kDisplayWidth, kDisplayHeight));
    EXPECT_EQ(screen.at<cv::Vec3b>(110, 210), cv::Vec3b(0, 255, 0)) << "green shows green";
    EXPECT_EQ(screen.at<cv::Vec3b>(310, 610), cv::Vec3b(255, 0, 0)) << "blue shows blue";
    EXPECT_EQ(screen.at<cv::Vec3b>(60, 710), cv::Vec3b(0, 0, 255)) << "red shows red";
    for (int y = 0; y < kDisplayHeight; ++y) {
        ASSERT_EQ(screen.at<cv::Vec3b>(y, 100), cv::Vec3b::all(255)) << "row " << y;
        ASSERT_EQ(screen.at<cv::Vec3b>(y, 99), cv::Vec3b::all(0)) << "row " << y;
        ASSERT_EQ(screen.at<cv::Vec3b>(y, 101), cv::Vec3b::all(0)) << "row " << y;
    }
}

TEST(Display, RefusesAConsoleOfAnotherSize) {
    const cv::Size sizes[] = {{800, 480}, {854, 400}};
    for (const cv::Size& size : sizes) {
        ScreenSession session(size.width, size.height);
        ASSERT_TRUE(session.up()) << size;
        std::optional<Display> display;
        EXPECT_EQ(openCapturingStdout(display), "") << size;
        EXPECT_EQ(display->opening(), DisplayOpening::kOtherResolution) << size;
        EXPECT_EQ(display->image(), nullptr) << "nothing may be left to release";
        EXPECT_EQ(SDL_GetVideoSurface(), nullptr) << "no video mode may be set at " << size;
    }
}

TEST(Display, SdlDefaultsGiveWayToWhatTheEnvironmentSays) {
    const auto variable = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value == nullptr ? "(unset)" : value;
    };
    struct Case {
        const char* videoDriver;  // before; nullptr: unset
        const char* noMouse;
        std::string videoDriverAfter, noMouseAfter;
    } cases[] = {
        {nullptr, nullptr, "fbcon", "1"},
        {"x11", nullptr, "x11", "1"},
        {nullptr, "", "fbcon", ""},  // set, even to nothing, is the user's choice
    };
    for (const Case& c : cases) {
        ScopedVariable video("SDL_VIDEODRIVER", c.videoDriver);
        ScopedVariable mouse("SDL_NOMOUSE", c.noMouse);
        setSdlDefaults();
        EXPECT_EQ(variable("SDL_VIDEODRIVER"), c.videoDriverAfter);
        EXPECT_EQ(variable("SDL_NOMOUSE"), c.noMouseAfter);
    }
}

// SDL's blits from the display's picture layout (24 bits, blue first in
// memory) to the screen layouts of framebuffers: every byte value in every
// channel, a padded source pitch and a wider destination, so a row's skip on
// either side shows. Only a plain blit may copy; a colour key or surface
// alpha must keep SDL's own rules.
TEST(Display, BlitsEveryByteValueToScreenLayouts) {
    constexpr int kWidth = 257, kHeight = 3, kPitch = 772, kDstWidth = 260;
    std::vector<Uint8> picture(kPitch * kHeight, 0xEE);
    const auto channels = [](int x, int y) {
        return cv::Vec3i((x + y) & 255, (x + 85 + y) & 255, (x + 170 + y) & 255);  // B, G, R
    };
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const cv::Vec3i c = channels(x, y);
            for (int i = 0; i < 3; ++i) picture[y * kPitch + x * 3 + i] = Uint8(c[i]);
        }
    }
    enum class Mode { Plain, ColourKey, HalfAlpha };
    struct Case {
        const char* name;
        int bits;
        Uint32 red, blue;
        Mode mode;
    } cases[] = {
        {"XRGB8888", 32, 0xFF0000, 0x0000FF, Mode::Plain},
        {"BGR888", 24, 0x0000FF, 0xFF0000, Mode::Plain},
        {"RGB888 (the same layout)", 24, 0xFF0000, 0x0000FF, Mode::Plain},
        {"XRGB8888 with a colour key", 32, 0xFF0000, 0x0000FF, Mode::ColourKey},
        {"BGR888 with a colour key", 24, 0x0000FF, 0xFF0000, Mode::ColourKey},
        {"XRGB8888 at half alpha", 32, 0xFF0000, 0x0000FF, Mode::HalfAlpha},
        {"BGR888 at half alpha", 24, 0x0000FF, 0xFF0000, Mode::HalfAlpha},
    };
    constexpr int kKeyX = 7;  // the pixel whose value is the colour key
    for (const Case& c : cases) {
        SDL_Surface* source = SDL_CreateRGBSurfaceFrom(picture.data(), kWidth, kHeight, 24, kPitch,
                                                       0xFF0000, 0x00FF00, 0x0000FF, 0);
        SDL_Surface* screen =
            SDL_CreateRGBSurface(SDL_SWSURFACE, kDstWidth, kHeight, c.bits, c.red, 0x00FF00, c.blue, 0);
        ASSERT_NE(source, nullptr) << SDL_GetError();
        ASSERT_NE(screen, nullptr) << SDL_GetError();
        const Uint8 background = c.mode == Mode::HalfAlpha ? 0 : 0xFF;
        std::memset(screen->pixels, background, size_t(screen->pitch) * kHeight);
        const cv::Vec3i key = channels(kKeyX, 0);
        if (c.mode == Mode::ColourKey) {
            SDL_SetColorKey(source, SDL_SRCCOLORKEY, Uint32(key[2] << 16 | key[1] << 8 | key[0]));
        } else if (c.mode == Mode::HalfAlpha) {
            SDL_SetAlpha(source, SDL_SRCALPHA, 128);
        }
        ASSERT_EQ(SDL_BlitSurface(source, nullptr, screen, nullptr), 0) << c.name;

        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            const Uint8* row = static_cast<const Uint8*>(screen->pixels) + y * screen->pitch;
            for (int x = 0; x < kDstWidth; ++x) {
                const Uint8* at = row + x * (c.bits / 8);
                Uint32 pixel = at[0] | at[1] << 8 | at[2] << 16;
                if (c.bits == 32) pixel |= Uint32(at[3]) << 24;
                const Uint32 red = (pixel & c.red) / (c.red & -c.red);
                const Uint32 green = (pixel & 0x00FF00) >> 8;
                const Uint32 blue = (pixel & c.blue) / (c.blue & -c.blue);
                const Uint32 unused = pixel & ~(c.red | 0x00FF00 | c.blue) & (c.bits == 32 ? ~0u : 0xFFFFFFu);
                const bool keyed = c.mode == Mode::ColourKey && channels(x, y) == key;
                bool right;
                if (x >= kWidth || keyed) {
                    // Untouched: the screen's own bytes.
                    right = red == background && green == background && blue == background;
                } else {
                    const cv::Vec3i want = channels(x, y);
                    const int slack = c.mode == Mode::HalfAlpha ? 1 : 0;
                    const auto near = [&](Uint32 got, int full) {
                        const int expected = c.mode == Mode::HalfAlpha ? full / 2 : full;
                        return std::abs(int(got) - expected) <= slack;
                    };
                    // A written XRGB pixel has its unused byte zero, as SDL's generic blit leaves it.
                    right = near(red, want[2]) && near(green, want[1]) && near(blue, want[0]) &&
                            unused == 0;
                }
                if (!right && wrong++ < 3) {
                    ADD_FAILURE() << c.name << ": (" << x << ", " << y << ") reads 0x" << std::hex
                                  << pixel;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << c.name;
        SDL_FreeSurface(screen);
        SDL_FreeSurface(source);
    }
}
