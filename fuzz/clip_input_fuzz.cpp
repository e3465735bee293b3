// libFuzzer target: camtrack-replay's clip input on any files: the refusals' walks, the AVI index, the declared sizes and the decoders the frames reach.
//
// Input, first byte even: the rest is one file, clip.avi (Motion-JPEG AVI
// files, QuickTime and other containers the refusals name). First byte odd:
// the rest is an image sequence, frame_000.png, frame_001.png, ..., its
// files separated by kSeparator (PNG, JPEG, PPM or anything, whatever the
// name says). Every frame read must be 8-bit colour within the pixels a
// frame may hold.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <opencv2/core/utils/logger.hpp>

#include "clip_input.h"

namespace {

const std::string kSeparator = "|next|";
constexpr int kMaxFiles = 4;
constexpr int kMaxFramesRead = 16;

std::string scratch;

std::string sequenceName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%03d.png", index);
    return scratch + name;
}

void clearScratch() {
    unlink((scratch + "/clip.avi").c_str());
    for (int i = 0; i < kMaxFiles; ++i) {
        unlink(sequenceName(i).c_str());
    }
}

// The input's files; the path to give the clip input.
std::string writeFiles(const std::string& rest, bool sequence) {
    if (!sequence) {
        std::ofstream(scratch + "/clip.avi", std::ios::binary) << rest;
        return scratch + "/clip.avi";
    }
    size_t start = 0;
    for (int i = 0; i < kMaxFiles && start <= rest.size(); ++i) {
        size_t end = rest.find(kSeparator, start);
        end = end == std::string::npos || i == kMaxFiles - 1 ? rest.size() : end;
        std::ofstream(sequenceName(i), std::ios::binary) << rest.substr(start, end - start);
        start = end + kSeparator.size();
    }
    return scratch + "/frame_%03d.png";
}

void removeScratch() {
    clearScratch();
    rmdir(scratch.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    char dir[] = "/tmp/clip-input-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        abort();
    }
    scratch = dir;
    atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    clearScratch();
    const std::string path = writeFiles(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), data[0] & 1);
    ClipInput input(path);
    if (!input.refusal().what.empty()) {
        return 0;
    }
    for (int i = 0; i < kMaxFramesRead; ++i) {
        const ClipFrame frame = input.read();
        if (frame.picture.empty()) {
            break;
        }
        if (frame.picture.type() != CV_8UC3 || uint64_t(frame.picture.total()) > kMaxFramePixels) {
            abort();
        }
    }
    return 0;
}
