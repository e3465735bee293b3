// A private Xvfb for display tests, and reading back what it shows.
#pragma once

#include <string>

#include <opencv2/core.hpp>
#include <sys/types.h>

// Starts `Xvfb -screen 0 WxHx24` on a display number the server picks itself,
// and stops it when destroyed.
class XvfbServer {
public:
    XvfbServer(int width, int height);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return !name_.empty(); }
    const std::string& name() const { return name_; }  // e.g. ":93"

    // The whole screen as 8-bit blue, green, red, as the X server holds it.
    cv::Mat grabScreen() const;

private:
    pid_t pid_ = -1;
    std::string name_;
};
