// The guest's framebuffer device read back as a picture: what a monitor on the board would show.
#pragma once

#include <string>

#include <opencv2/core.hpp>

class Framebuffer {
public:
    // Maps the device read-only; error() says why when it could not.
    explicit Framebuffer(const char* path = "/dev/fb0");
    ~Framebuffer();
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    bool ok() const { return pixels_ != nullptr; }
    const std::string& error() const { return error_; }
    // "854x480, 24 bits, red at bit 0, 2564 bytes a row"
    std::string describe() const;
    int width() const { return width_; }
    int height() const { return height_; }

    // The visible area as 8-bit blue, green, red, whatever the device's layout.
    cv::Mat picture() const;
    cv::Vec3b pixel(int x, int y) const;

private:
    std::string error_;
    int fd_ = -1;
    unsigned char* pixels_ = nullptr;  // the first visible row
    size_t mappedSize_ = 0;
    void* mapped_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int bytesPerPixel_ = 0;
    int lineLength_ = 0;
    int redShift_ = 0;
    int greenShift_ = 0;
    int blueShift_ = 0;
};
