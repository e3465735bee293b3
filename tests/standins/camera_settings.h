// What the environment asks of the stand-in camera (STANDIN_CAMERA_FORMAT, _SIZE, _FPS, _FAULT, _SIGNAL), read once.
#pragma once

#include <linux/videodev2.h>

namespace standin {

struct Settings {
    unsigned format = V4L2_PIX_FMT_BGR24;
    int width = 320, height = 240;  // raw formats only; PPM frames carry their size
    double periodMs = 0;            // 0: not clocked
    enum { kNone, kEnodev, kStall } fault = kNone;
    int faultAt = 0;
    int signal = 0;
    enum { kAtFrame, kAtPoll, kAtOpen, kAtStall, kAtWait } signalWhen = kAtFrame;
    int signalAt = 0;
};

const Settings& settings();
// YUYV or MJPG: frame files handed out as they are, not PPM files.
bool rawFrames();

}  // namespace standin
