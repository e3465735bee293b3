// vivid's HDMI output looped to its HDMI input: the camera camtrack opens captures what the agent shows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// The loop runs only HDMI to HDMI, with the same pixel format, field order
// and signal timings at both ends; the buffers may differ in size, each end
// scaling to the 1280x720 signal.
class VividLoop {
public:
    // Sets both ends to 720p30, turns the loop on and the OSD time stamp off,
    // and starts the output on a black frame. The capture end is left free for camtrack.
    VividLoop();
    ~VividLoop();
    VividLoop(const VividLoop&) = delete;
    VividLoop& operator=(const VividLoop&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& captureNode() const { return captureNode_; }

    // Queues a 320x240 BGR frame and returns at once; the output takes it at its next period.
    void show(const cv::Mat& frame);
    // When the frame last shown became the one the output sends (CLOCK_MONOTONIC
    // seconds), or 0 while the one before is still being sent.
    double shownSince();
    // Stops the output's stream and, `delay` seconds later, starts it again on
    // `frame`. vivid's output and capture each tick on the kernel's jiffies
    // (4 ms apart at 250 Hz), so their phase decides whether every frame the
    // output sends reaches the capture or one now and then goes by unseen.
    void restart(const cv::Mat& frame, double delay);
    // Presses the capture end's Disconnect control: the device goes away as an unplugged camera does.
    bool disconnect();
    // Sets the capture end's share of dropped buffers: at 100 the camera stays
    // but delivers nothing, as a camera whose firmware hung.
    bool dropBuffers(int percent);

private:
    void collectReturned(bool wait);

    std::string error_;
    std::string captureNode_;
    int output_ = -1;
    std::vector<void*> maps_;
    std::vector<size_t> lengths_;
    std::vector<uint32_t> queued_;  // in queue order; the front is what the output sends
    std::vector<uint32_t> free_;
    uint32_t bytesPerLine_ = 0;
    bool streaming_ = false;
    double frontSince_ = 0;
};

// A frame the streaming process took from the capture queue.
struct TakenFrame {
    uint32_t sequence = 0;
    double stamp = 0;  // the camera's time stamp, CLOCK_MONOTONIC seconds
    double seen = 0;   // when the watch noticed it had been taken
};

// Watches another process's capture buffers with VIDIOC_QUERYBUF, which any
// open file may ask: a buffer that shows a new sequence number and is no
// longer in the done state has been taken by the streaming process.
class CaptureWatch {
public:
    explicit CaptureWatch(const std::string& node);
    ~CaptureWatch();
    CaptureWatch(const CaptureWatch&) = delete;
    CaptureWatch& operator=(const CaptureWatch&) = delete;

    // Frames taken since the last call, oldest first.
    std::vector<TakenFrame> poll();
    // Polls until a frame stamped after `after` has been taken and then one
    // more (so the first has been drawn and presented); false on time-out.
    bool waitPresentedAfter(double after, double timeout);
    // Every frame taken so far.
    const std::vector<TakenFrame>& history() const { return history_; }

private:
    int fd_ = -1;
    std::map<uint32_t, uint32_t> lastSequence_;  // buffer index -> sequence already counted
    std::vector<TakenFrame> history_;
};

// The capture period of the 720p30 timings, in seconds.
constexpr double kCameraPeriod = 1.0 / 30.0;
