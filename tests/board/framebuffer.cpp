// The guest's framebuffer device read back as a picture.
#include "framebuffer.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

Framebuffer::Framebuffer(const char* path) {
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::string(path) + ": " + std::strerror(errno);
        return;
    }
    fb_var_screeninfo var{};
    fb_fix_screeninfo fix{};
    if (ioctl(fd_, FBIOGET_VSCREENINFO, &var) != 0 || ioctl(fd_, FBIOGET_FSCREENINFO, &fix) != 0) {
        error_ = std::string("screen info: ") + std::strerror(errno);
        return;
    }
    if ((var.bits_per_pixel != 24 && var.bits_per_pixel != 32) || var.red.length != 8 ||
        var.green.length != 8 || var.blue.length != 8) {
        error_ = "unexpected pixel layout: " + std::to_string(var.bits_per_pixel) + " bits";
        return;
    }
    width_ = static_cast<int>(var.xres);
    height_ = static_cast<int>(var.yres);
    bytesPerPixel_ = static_cast<int>(var.bits_per_pixel / 8);
    lineLength_ = static_cast<int>(fix.line_length);
    redShift_ = static_cast<int>(var.red.offset);
    greenShift_ = static_cast<int>(var.green.offset);
    blueShift_ = static_cast<int>(var.blue.offset);
    mappedSize_ = fix.smem_len;
    mapped_ = mmap(nullptr, mappedSize_, PROT_READ, MAP_SHARED, fd_, 0);
    if (mapped_ == MAP_FAILED) {
        mapped_ = nullptr;
        error_ = std::string("mmap: ") + std::strerror(errno);
        return;
    }
    const size_t first = static_cast<size_t>(var.yoffset) * fix.line_length +
                         static_cast<size_t>(var.xoffset) * bytesPerPixel_;
    if (first + static_cast<size_t>(height_) * lineLength_ > mappedSize_) {
        error_ = "visible area beyond the mapped memory";
        return;
    }
    pixels_ = static_cast<unsigned char*>(mapped_) + first;
}

Framebuffer::~Framebuffer() {
    if (mapped_ != nullptr) munmap(mapped_, mappedSize_);
    if (fd_ >= 0) ::close(fd_);
}

std::string Framebuffer::describe() const {
    return std::to_string(width_) + "x" + std::to_string(height_) + ", " +
           std::to_string(bytesPerPixel_ * 8) + " bits, red at bit " + std::to_string(redShift_) +
           ", blue at bit " + std::to_string(blueShift_) + ", " + std::to_string(lineLength_) +
           " bytes a row";
}

cv::Vec3b Framebuffer::pixel(int x, int y) const {
    // Pixels are little-endian words of 3 or 4 bytes; the shifts say where each channel sits.
    const unsigned char* p = pixels_ + static_cast<size_t>(y) * lineLength_ + x * bytesPerPixel_;
    uint32_t word = 0;
    for (int i = 0; i < bytesPerPixel_; ++i) word |= static_cast<uint32_t>(p[i]) << (8 * i);
    return cv::Vec3b(static_cast<uchar>(word >> blueShift_), static_cast<uchar>(word >> greenShift_),
                     static_cast<uchar>(word >> redShift_));
}

cv::Mat Framebuffer::picture() const {
    cv::Mat image(height_, width_, CV_8UC3);
    for (int y = 0; y < height_; ++y) {
        cv::Vec3b* row = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width_; ++x) row[x] = pixel(x, y);
    }
    return image;
}
