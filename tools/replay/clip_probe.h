// Naming what a file holds when OpenCV's readers refuse it: the container and its video's codec, read from the file's own headers.
#pragma once

#include <string>

struct ClipFinding {
    // A phrase that follows "cannot replay PATH: ", such as "no such file"
    // or "an MP4 file whose video is H.264 (FourCC avc1)".
    std::string what;
    // Whether converting the file with ffmpeg is the remedy: not for a
    // missing or empty file, or a directory.
    bool convertible = false;
};

// Only the headers are read, however large the file is.
ClipFinding inspectClip(const std::string& path);
