// What a file is, from its own headers, where OpenCV's readers refuse it and are silent: its container and codec.
#include "clip_refusal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "avi_chunks.h"
#include "codec_names.h"
#include "file_bytes.h"
#include "picture_signature.h"
#include "quicktime_refusal.h"

namespace {

bool hasDigit(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return std::any_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string leadingBytes(const std::string& head) {
    std::string text;
    for (size_t i = 0; i < std::min<size_t>(head.size(), 8); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : " %02x", static_cast<unsigned char>(head[i]));
        text += hex;
    }
    return text;
}

ClipRefusal contentRefusal(FileBytes& file, const std::string& path) {
    const std::string head = file.at(0, 16);
    if (isAvi(head)) {
        return aviRefusal(file);
    }
    if (head.size() >= 8 && isQuickTimeBox(head.substr(4, 4))) {
        return quickTimeRefusal(file);
    }
    if (startsWith(head, "\x1a\x45\xdf\xa3")) {
        return {"a Matroska or WebM file", true};
    }
    if (startsWith(head, std::string("\0\0\1\xba", 4))) {
        return {"an MPEG program stream", true};
    }
    if (!head.empty() && head[0] == 0x47 && file.at(188, 1) == "\x47") {
        return {"an MPEG transport stream", true};
    }
    if (const char* format = unreadPictureFormat(head)) {
        return {std::string("a ") + format + " picture, a format the reader does not take", true};
    }
    if (startsWith(head, "RIFF") && head.size() >= 12) {
        return {"a RIFF file of the type " + fourccText(head.substr(8, 4)) + ", not AVI", true};
    }
    if (const char* format = pictureFormat(head)) {
        if (!hasDigit(path)) {
            return {std::string("a single ") + format +
                        " picture without a number in its name, which an image sequence's "
                        "file names need (frame_000.png, frame_001.png, ...)",
                    true};
        }
        return {std::string("a ") + format + " picture that OpenCV cannot decode", true};
    }
    return {"neither a video file nor a picture of a format known here (it starts with the bytes " +
                leadingBytes(head) + ")",
            true};
}

}  // namespace

ClipRefusal fileRefusal(const std::string& path) {
    struct stat s;
    if (stat(path.c_str(), &s) != 0) {
        return {errno == ENOENT || errno == ENOTDIR ? "no such file" : std::strerror(errno), false};
    }
    if (S_ISDIR(s.st_mode)) {
        return {"a directory; give one file, or the pictures in it as an image sequence such as " +
                    path + (path.back() == '/' ? "" : "/") + "frame_%03d.png",
                false};
    }
    if (!S_ISREG(s.st_mode)) {
        return {"not a regular file", false};
    }
    if (s.st_size == 0) {
        return {"an empty file", false};
    }
    FileBytes file(path, static_cast<uint64_t>(s.st_size));
    if (!file.opened()) {
        return {std::strerror(errno), false};
    }
    return contentRefusal(file, path);
}
