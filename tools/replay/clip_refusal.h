// Why a clip cannot be replayed, or not whole, and what a file is where OpenCV's readers refuse it.
#pragma once

#include <string>

// Why a clip cannot be replayed, or not whole: the words that follow
// "cannot replay PATH: ", such as "no such file" or "an MP4 file whose video
// is H.264 (FourCC avc1), not Motion-JPEG".
struct ClipRefusal {
    std::string what;  // empty: the clip can be replayed whole
    // Whether converting the clip (conversionCommand) is the remedy: not for
    // a missing or empty file, a directory, a gap or a cut index.
    bool convertible = false;
};

// What a file is, from its own headers, when OpenCV's readers refuse it; only
// the headers are read, however large the file is.
ClipRefusal fileRefusal(const std::string& path);
