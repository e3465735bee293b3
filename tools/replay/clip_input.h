// camtrack-replay's input: a clip opened as the tool reads clips, the frames it announces, and why one cannot be replayed whole.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "decoder_messages.h"

// The most pixels a frame may declare: 4K UHD, 3840x2160, the largest frame
// common cameras and phones record. Its replay takes at most some 230 MB
// (decoded, tracked and drawn; a frame of isolated bright pixels), well
// within a board's memory; a frame that declares more is refused before it
// is decoded.
constexpr uint64_t kMaxFrameWidth = 3840;
constexpr uint64_t kMaxFrameHeight = 2160;
constexpr uint64_t kMaxFramePixels = kMaxFrameWidth * kMaxFrameHeight;
// The most bytes a frame's file or AVI chunk may hold, as OpenCV's AVI reader
// allows: 64 MiB.
constexpr uint64_t kMaxFrameBytes = uint64_t(64) << 20;

// Why a clip cannot be replayed, or not whole: the words that follow
// "cannot replay PATH: ", such as "no such file" or "an MP4 file whose video
// is H.264 (FourCC avc1), not Motion-JPEG".
struct ClipRefusal {
    std::string what;  // empty: the clip can be replayed whole
    // Whether converting the clip (conversionCommand) is the remedy: not for
    // a missing or empty file, a directory, a gap or a cut index.
    bool convertible = false;
};

// One frame as read. No picture and no fault: the clip's end, or a frame the
// decoder gave nothing of and said nothing about.
struct ClipFrame {
    cv::Mat picture;       // 8-bit colour, as camtrack tracks it
    std::string fault;     // why there is no picture, as "it declares 40000x40000 pixels, ..."
    std::string damage;    // what the decoder said of the data, in its own words
    std::string converted; // the kind converted to 8-bit colour, as "a 16-bit grey"; empty for none
};

// A Motion-JPEG AVI file or an image sequence such as clip/frame_%03d.png,
// opened by camtrack's own OpenCV, its frames decoded by OpenCV's decoders as
// its readers decode them, so that the tracking is camtrack's to the bit. The
// frames are read here: what each declares is checked before it is decoded.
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
    // The next frame, in the 8-bit colour camtrack tracks.
    ClipFrame read();

private:
    void openAvi(const std::string& path);
    ClipFrame readSequenceFrame();
    ClipFrame readAviFrame();

    ClipRefusal refusal_;
    long announced_ = 0;
    long next_ = 0;
    // An image sequence: its numbered files' names around the number.
    std::string before_, after_;
    int digits_ = 0;
    long first_ = 0;
    // A Motion-JPEG AVI file: where each frame's chunk starts.
    std::ifstream avi_;
    uint64_t aviSize_ = 0;
    std::vector<uint64_t> chunks_;
    bool isAvi_ = false;
    DecoderMessages messages_;
};

// The ffmpeg command that converts the clip at path to what the tool reads,
// at camtrack's 320x240 and without sound, beside it.
std::string conversionCommand(const std::string& path);
