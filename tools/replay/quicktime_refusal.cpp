// Why a QuickTime, MP4 or 3GP file is refused, from its boxes.
#include "quicktime_refusal.h"

#include <algorithm>
#include <cstdint>

#include "codec_names.h"

namespace {

// A QuickTime or MP4 box; end may lie past the file's end when it is cut short.
struct Box {
    std::string type;
    uint64_t payload = 0;
    uint64_t end = 0;
};

bool boxAt(FileBytes& file, uint64_t at, uint64_t limit, Box& box) {
    const std::string head = file.at(at, 16);
    if (head.size() < 8) {
        return false;
    }
    uint64_t size = bigEndian(head, 0, 4);
    uint64_t headerSize = 8;
    if (size == 1) {  // a 64-bit size follows the type
        if (head.size() < 16) {
            return false;
        }
        size = bigEndian(head, 8, 8);
        headerSize = 16;
    } else if (size == 0) {  // to the end of its parent
        size = limit - at;
    }
    // Within its parent (and the file) or no box: a size that runs past the
    // end, or a 64-bit one that wraps round, would send a walk backwards.
    if (size < headerSize || size > limit - at) {
        return false;
    }
    box.type = head.substr(4, 4);
    box.payload = at + headerSize;
    box.end = at + size;
    return true;
}

// The first box of that type among parent's children (from skip bytes into its payload).
bool childBox(FileBytes& file, const Box& parent, const char* type, Box& child, uint64_t skip = 0) {
    const uint64_t end = std::min(parent.end, file.size());
    uint64_t at = parent.payload + skip;
    for (int walked = 0; at < end && walked < kMaxEntries && boxAt(file, at, end, child); ++walked) {
        if (child.type == type) {
            return true;
        }
        at = child.end;
    }
    return false;
}

// The sample format of a video track's first sample description, or empty
// for a track of another kind.
std::string trackVideoFormat(FileBytes& file, const Box& track) {
    Box media, handler, info, table, descriptions;
    if (!childBox(file, track, "mdia", media) || !childBox(file, media, "hdlr", handler) ||
        file.at(handler.payload + 8, 4) != "vide") {
        return "";
    }
    if (!childBox(file, media, "minf", info) || !childBox(file, info, "stbl", table) ||
        !childBox(file, table, "stsd", descriptions)) {
        return "";
    }
    // Version and flags, the entry count, then the first entry's size and format.
    return file.at(descriptions.payload + 12, 4);
}

}  // namespace

bool isQuickTimeBox(const std::string& type) {
    for (const char* known : {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot"}) {
        if (type == known) {
            return true;
        }
    }
    return false;
}

ClipRefusal quickTimeRefusal(FileBytes& file) {
    const Box whole{"", 0, file.size()};
    Box type, movie;
    std::string container = "a QuickTime file";
    if (childBox(file, whole, "ftyp", type)) {
        const std::string brand = file.at(type.payload, 4);
        container = brand == "qt  " ? "a QuickTime file" : startsWith(brand, "3g") ? "a 3GP file" : "an MP4 file";
    }
    if (!childBox(file, whole, "moov", movie)) {
        return {container + " without its header (moov), as a recording cut short leaves it", false};
    }
    Box track;
    for (uint64_t skip = 0; childBox(file, movie, "trak", track, skip);
         skip = track.end - movie.payload) {
        const std::string format = trackVideoFormat(file, track);
        if (format.size() != 4) {
            continue;
        }
        if (isMotionJpeg(format)) {
            return {container + " whose video is " + codecPhrase(format) + ", but not in an AVI file", true};
        }
        return {container + " whose video is " + codecPhrase(format) + ", not Motion-JPEG", true};
    }
    return {container + " without a video track", true};
}
