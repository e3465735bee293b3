// A keyboard made with uinput: an input device that camtrack must not be able to read.
#pragma once

#include <string>

class Keyboard {
public:
    Keyboard();
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Its event node (/dev/input/eventN) once udev has made it, else empty.
    const std::string& node() const { return node_; }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string node_;
    std::string error_;
};
