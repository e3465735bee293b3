// camtrack-replay's input: a clip opened as the tool reads clips, the frames it announces, and why one cannot be replayed whole.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "clip_refusal.h"
#include "decoder_messages.h"
#include "frame_decoding.h"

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

