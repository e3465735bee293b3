// A clip's frame decoded by OpenCV's decoders, its declared size checked before and its kind converted to 8-bit colour after.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <opencv2/core.hpp>

#include "decoder_messages.h"
#include "picture_size.h"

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

// One frame as read. No picture and no fault: the clip's end, or a frame the
// decoder gave nothing of and said nothing about.
struct ClipFrame {
    cv::Mat picture;       // 8-bit colour, as camtrack tracks it
    std::string fault;     // why there is no picture, as "it declares 40000x40000 pixels, ..."
    std::string damage;    // what the decoder said of the data, in its own words
    std::string converted; // the kind converted to 8-bit colour, as "a 16-bit grey"; empty for none
};

bool tooManyPixels(const DeclaredSize& size);
// "declares 40000x40000 pixels, more than ...", after what declares it.
std::string tooManyPixelsText(const DeclaredSize& size);

// The picture in bytes as decode gives it, unless they declare more pixels
// than a frame may hold; what the decoder wrote on standard error becomes
// the frame's damage.
ClipFrame decodeFrame(const std::string& bytes, const std::function<cv::Mat()>& decode,
                      DecoderMessages& messages);
