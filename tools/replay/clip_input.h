// camtrack-replay's input: a clip opened as the tool reads clips, the frames it announces, and why one cannot be replayed whole.
#pragma once

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

// Why a clip cannot be replayed, or not whole: the words that follow
// "cannot replay PATH: ", such as "no such file" or "an MP4 file whose video
// is H.264 (FourCC avc1), not Motion-JPEG".
struct ClipRefusal {
    std::string what;  // empty: the clip can be replayed whole
    // Whether converting the clip (conversionCommand) is the remedy: not for
    // a missing or empty file, a directory, a gap or a cut index.
    bool convertible = false;
};

// A Motion-JPEG AVI file or an image sequence such as clip/frame_%03d.png,
// opened as camtrack's own OpenCV reads it, so that the tracking is camtrack's
// to the bit.
class ClipInput {
public:
    // Opens the clip; OpenCV's parser, which writes what it finds wrong in a
    // file in its own terms, is kept off standard error meanwhile.
    explicit ClipInput(const std::string& path);
    ClipInput(const ClipInput&) = delete;
    ClipInput& operator=(const ClipInput&) = delete;

    // Why the clip cannot be replayed whole; what is empty when it can.
    const ClipRefusal& refusal() const { return refusal_; }
    // The frames the clip announces (an image sequence's run of numbered
    // files, a video's count from its container), or 0 when it does not say.
    long announced() const { return announced_; }
    // The next frame; false at the end or a frame that cannot be read.
    bool read(cv::Mat& frame) { return capture_.read(frame); }

private:
    cv::VideoCapture capture_;
    ClipRefusal refusal_;
    long announced_ = 0;
};

// The ffmpeg command that converts the clip at path to what the tool reads,
// at camtrack's 320x240 and without sound, beside it.
std::string conversionCommand(const std::string& path);
