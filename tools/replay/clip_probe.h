// What a file's own headers say where OpenCV's readers are silent: the container and codec of a file they refuse, an AVI index cut short.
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

// Why an AVI file that OpenCV's reader opens cannot be replayed whole: it is
// cut short inside its index, so the reader lists fewer frames than were
// written. Empty for a whole AVI file and for any other file.
std::string aviIndexCut(const std::string& path);
