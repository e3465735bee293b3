// camtrack-replay's input: a clip opened as the tool reads clips, the frames it announces, and why one cannot be replayed whole.
#include "clip_input.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "picture_size.h"
#include "tracking_types.h"

namespace {

// Larger frame counts are not taken as announced: a year at 30 frames a second.
constexpr long kMaxAnnouncedFrames = 1000000000;

// While it lives, standard error goes to /dev/null: OpenCV's AVI parser
// writes what it finds wrong in a file there with fprintf, past any log
// level, in its own terms ("Unexpected element. Expected: idx1. ..."), and
// the tool says why it refuses the file in its own. The parser writes only
// while a file is opened, not while its frames are read.
class StderrSilenced {
public:
    StderrSilenced() : saved_(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) {
            dup2(null, STDERR_FILENO);
        }
        if (null >= 0) {
            close(null);
        }
    }
    ~StderrSilenced() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    StderrSilenced(const StderrSilenced&) = delete;
    StderrSilenced& operator=(const StderrSilenced&) = delete;

private:
    int saved_;
};

// What a file's own headers say where OpenCV's readers are silent: the
// container and codec of a file they refuse, an AVI index cut short.


// Chunks and boxes looked at in all: a damaged file ends the walk, it does
// not prolong it.
constexpr int kMaxEntries = 100000;
constexpr int kMaxDepth = 8;

class FileBytes {
public:
    FileBytes(const std::string& path, uint64_t size) : in_(path, std::ios::binary), size_(size) {}
    bool opened() const { return in_.is_open(); }
    uint64_t size() const { return size_; }
    // Up to count bytes from offset at; fewer at the end of the file.
    std::string at(uint64_t offset, size_t count) {
        std::string bytes;
        if (offset >= size_) {
            return bytes;
        }
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        bytes.resize(count);
        in_.read(&bytes[0], static_cast<std::streamsize>(count));
        bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in_.gcount(), 0)));
        return bytes;
    }

private:
    std::ifstream in_;
    uint64_t size_;
};

uint32_t littleEndian32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

uint64_t bigEndian(const std::string& bytes, size_t at, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

bool startsWith(const std::string& bytes, const std::string& prefix, size_t at = 0) {
    return bytes.size() >= at + prefix.size() && bytes.compare(at, prefix.size(), prefix) == 0;
}

// As the container writes it, without trailing spaces; "0" for none.
std::string fourccText(const std::string& fourcc) {
    std::string text;
    for (char c : fourcc) {
        text += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return fourcc.find_first_not_of('\0') == std::string::npos ? "0" : text;
}

struct CodecName {
    const char* fourcc;
    const char* name;
};

// The FourCCs AVI and QuickTime files name common video codecs by, compared
// without regard to case.
const CodecName kCodecs[] = {
    {"MJPG", "Motion-JPEG"}, {"JPEG", "Motion-JPEG"}, {"MJPA", "Motion-JPEG"}, {"MJPB", "Motion-JPEG"},
    {"AVRN", "Motion-JPEG"}, {"H264", "H.264"},       {"X264", "H.264"},       {"AVC1", "H.264"},
    {"AVC3", "H.264"},       {"HEVC", "H.265"},       {"H265", "H.265"},       {"HVC1", "H.265"},
    {"HEV1", "H.265"},       {"FMP4", "MPEG-4 Part 2"}, {"XVID", "MPEG-4 Part 2"}, {"DIVX", "MPEG-4 Part 2"},
    {"DX50", "MPEG-4 Part 2"}, {"MP4V", "MPEG-4 Part 2"}, {"MP42", "MPEG-4 Part 2"}, {"MPG2", "MPEG-2"},
    {"MP2V", "MPEG-2"},      {"MPG1", "MPEG-1"},      {"AV01", "AV1"},         {"VP80", "VP8"},
    {"VP08", "VP8"},         {"VP90", "VP9"},         {"VP09", "VP9"},         {"FFV1", "FFV1"},
    {"APCN", "ProRes"},      {"APCH", "ProRes"},      {"APCS", "ProRes"},      {"APCO", "ProRes"},
    {"AP4H", "ProRes"},      {"DVSD", "DV"},          {"DVH1", "DV"},          {"DIB", "uncompressed"},
    {"RAW", "uncompressed"}, {"0", "uncompressed"},
};

const char* codecName(const std::string& fourcc) {
    std::string key = fourccText(fourcc);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const CodecName& codec : kCodecs) {
        if (key == codec.fourcc) {
            return codec.name;
        }
    }
    return nullptr;
}

bool isMotionJpeg(const std::string& fourcc) {
    const char* name = codecName(fourcc);
    return name != nullptr && std::strcmp(name, "Motion-JPEG") == 0;
}

// "H.264 (FourCC avc1)", or "of the FourCC XYZW" for one without a name here.
std::string codecPhrase(const std::string& fourcc) {
    const char* name = codecName(fourcc);
    return name != nullptr ? std::string(name) + " (FourCC " + fourccText(fourcc) + ")"
                           : "of the FourCC " + fourccText(fourcc);
}

// What an AVI file's chunks say about what the Motion-JPEG reader needs.
struct AviFacts {
    bool headerList = false;  // LIST hdrl
    bool indexFlag = false;   // the main header's AVIF_HASINDEX
    int streams = 0;
    int videoStreams = 0;
    std::string videoHandler;      // the first video stream's fccHandler
    std::string videoCompression;  // and its format's biCompression
    int motionJpegStream = -1;     // the first stream of MJPG video, which the reader takes
    uint64_t width = 0;            // the frame size the main header declares
    uint64_t height = 0;
    bool frames = false;           // LIST movi
    bool framesWhole = false;      // the whole of it within the file
    uint64_t framesAt = 0;         // its type's offset, from which the index counts
    uint64_t framesSize = 0;       // its size as written
    bool index = false;            // idx1
    uint64_t indexBytes = 0;       // its size as written
    uint64_t indexBytesInFile = 0; // what of it the file holds
};

void walkAvi(FileBytes& file, uint64_t at, uint64_t end, int depth, AviFacts& facts, int& budget) {
    std::string streamType;  // of the strl being walked
    while (at + 8 <= end && --budget > 0) {
        const std::string head = file.at(at, 12);
        if (head.size() < 8) {
            return;
        }
        const uint64_t size = littleEndian32(head, 4);
        const std::string id = head.substr(0, 4);
        if (id == "LIST" && head.size() == 12) {
            const std::string type = head.substr(8, 4);
            if (type == "movi" && !facts.frames) {
                facts.frames = true;
                facts.framesWhole = at + 8 + size <= file.size();
                facts.framesAt = at + 8;
                facts.framesSize = size;
            } else if ((type == "hdrl" || type == "strl") && depth < kMaxDepth) {
                facts.headerList = facts.headerList || type == "hdrl";
                facts.streams += type == "strl";
                walkAvi(file, at + 12, std::min(at + 8 + size, end), depth + 1, facts, budget);
            }
        } else if (id == "avih") {
            const std::string header = file.at(at + 8, 40);
            facts.indexFlag = header.size() >= 16 && (littleEndian32(header, 12) & 0x10) != 0;
            if (header.size() == 40) {
                facts.width = littleEndian32(header, 32);
                facts.height = littleEndian32(header, 36);
            }
        } else if (id == "strh") {
            const std::string header = file.at(at + 8, 8);
            streamType = header.substr(0, 4);
            if (streamType == "vids" && header.size() == 8 && ++facts.videoStreams == 1) {
                facts.videoHandler = header.substr(4, 4);
            }
            if (streamType == "vids" && header.size() == 8 && header.substr(4, 4) == "MJPG" &&
                facts.motionJpegStream < 0) {
                facts.motionJpegStream = facts.streams - 1;
            }
        } else if (id == "strf" && streamType == "vids" && facts.videoStreams == 1 &&
                   facts.videoCompression.empty()) {
            facts.videoCompression = file.at(at + 8 + 16, 4);
        } else if (id == "idx1") {
            facts.index = true;
            facts.indexBytes = size;
            facts.indexBytesInFile = std::min(size, file.size() - std::min(file.size(), at + 8));
        }
        at += 8 + size + (size & 1);
    }
}

bool isAvi(const std::string& head) {
    return startsWith(head, "RIFF") && (startsWith(head, "AVI ", 8) || startsWith(head, "AVIX", 8));
}

AviFacts aviFacts(FileBytes& file) {
    AviFacts facts;
    int budget = kMaxEntries;
    const uint64_t riffEnd = 8 + static_cast<uint64_t>(littleEndian32(file.at(0, 8), 4));
    walkAvi(file, 12, std::min(riffEnd, file.size()), 0, facts, budget);
    return facts;
}

ClipRefusal aviRefusal(FileBytes& file) {
    const AviFacts facts = aviFacts(file);
    if (!facts.headerList) {
        return {"an AVI file whose headers cannot be read", true};
    }
    if (facts.videoStreams == 0) {
        return {"an AVI file without a video stream", true};
    }
    // The stream header names the codec; some writers leave it empty and
    // name it in the format only.
    const bool handlerNamed = facts.videoHandler.find_first_not_of('\0') != std::string::npos &&
                              facts.videoHandler.find_first_not_of(' ') != std::string::npos;
    const std::string codec = handlerNamed ? facts.videoHandler : facts.videoCompression;
    if (!isMotionJpeg(codec)) {
        return {"an AVI file whose video is " + codecPhrase(codec) + ", not Motion-JPEG", true};
    }
    if (facts.videoHandler != "MJPG") {
        return {"an AVI file of Motion-JPEG video whose stream header names it " +
                    fourccText(facts.videoHandler) + ", where the reader takes only MJPG",
                true};
    }
    if (facts.streams > 1) {
        return {"a Motion-JPEG AVI file with " + std::to_string(facts.streams) +
                    " streams, such as sound beside its video, where the reader takes a video "
                    "stream alone",
                true};
    }
    if (!facts.frames) {
        return {"a Motion-JPEG AVI file cut short: it ends before its frames", true};
    }
    if (!facts.framesWhole) {
        return {"a Motion-JPEG AVI file cut short: it ends among its frames, before the index "
                "(idx1) the reader needs",
                true};
    }
    if (!facts.index || !facts.indexFlag) {
        return {"a Motion-JPEG AVI file without the index (idx1) the reader needs", true};
    }
    return {"a Motion-JPEG AVI file that OpenCV's reader cannot parse", true};
}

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

bool hasDigit(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return std::any_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool pngSignature(const std::string& bytes) {
    return startsWith(bytes, "\x89PNG");
}

// A picture format by its signature, or nullptr.
const char* pictureFormat(const std::string& head) {
    if (pngSignature(head)) {
        return "PNG";
    }
    if (startsWith(head, "\xff\xd8\xff")) {
        return "JPEG";
    }
    if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
        std::isspace(static_cast<unsigned char>(head[2]))) {
        return "PPM";
    }
    if (startsWith(head, "BM")) {
        return "BMP";
    }
    return nullptr;
}

const char* unreadPictureFormat(const std::string& head) {
    if (startsWith(head, "GIF8")) {
        return "GIF";
    }
    if (startsWith(head, "II*") || startsWith(head, std::string("MM\0*", 4))) {
        return "TIFF";
    }
    if (startsWith(head, "RIFF") && startsWith(head, "WEBP", 8)) {
        return "WebP";
    }
    return nullptr;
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

// What a file is, from its own headers, when OpenCV's readers refuse it; only
// the headers are read, however large the file is.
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

// Why an AVI file that OpenCV's reader opens cannot be replayed whole: it is
// cut short inside its index, so the reader lists fewer frames than were
// written. Empty for a whole AVI file and for any other file.
std::string aviIndexRefusal(const std::string& path) {
    struct stat s;
    if (stat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) {
        return "";
    }
    FileBytes file(path, static_cast<uint64_t>(s.st_size));
    if (!file.opened() || !isAvi(file.at(0, 12))) {
        return "";
    }
    const AviFacts facts = aviFacts(file);
    if (!facts.index || facts.indexBytesInFile == facts.indexBytes) {
        return "";
    }
    constexpr uint64_t kEntryBytes = 16;  // chunk id, flags, offset, size
    return "the file is cut short inside its index (idx1), which holds " +
           std::to_string(facts.indexBytesInFile / kEntryBytes) + " of its " +
           std::to_string(facts.indexBytes / kEntryBytes) + " entries; a clip is replayed only whole";
}

// The numbered files of an image sequence such as clip/frame_%03d.png, as
// OpenCV's image reader takes them.

// The numbered file names of an image sequence such as clip/frame_%03d.png:
// the text around the number, and the number the image reader starts at.
struct SequencePattern {
    std::string before, after;
    int digits = 0;  // zero-padded to this many, 0 for no padding
    long first = 0;
};


std::string sequenceNumber(const SequencePattern& pattern, long index) {
    std::string number = std::to_string(index);
    if (static_cast<int>(number.size()) < pattern.digits) {
        number.insert(0, pattern.digits - number.size(), '0');
    }
    return number;
}

std::string sequenceName(const SequencePattern& pattern, long index) {
    return pattern.before + sequenceNumber(pattern, index) + pattern.after;
}

// A name without a %d, as the image reader takes it: the run from its file
// name's first number on, numbered at that number's width.
bool numberedName(const std::string& input, SequencePattern& pattern) {
    const size_t slash = input.rfind('/');
    const size_t start = input.find_first_of("0123456789", slash == std::string::npos ? 0 : slash + 1);
    if (start == std::string::npos) {
        return false;
    }
    const size_t end = std::min(input.find_first_not_of("0123456789", start), input.size());
    const std::string number = input.substr(start, end - start);
    pattern.before = input.substr(0, start);
    pattern.after = input.substr(end);
    pattern.digits = static_cast<int>(number.size());
    pattern.first = std::atol(number.c_str());
    return number.size() <= 9;
}

// The numbers of the files in the sequence's directory that are named as the
// pattern numbers them, in ascending order. Numbered directories
// (take_%d/frame.png) are not looked into.
std::vector<long> numberedFiles(const SequencePattern& pattern) {
    std::vector<long> numbers;
    const size_t slash = pattern.before.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : pattern.before.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? pattern.before : pattern.before.substr(slash + 1);
    const std::string& suffix = pattern.after;
    DIR* listing = suffix.find('/') == std::string::npos ? opendir(dir.c_str()) : nullptr;
    if (listing == nullptr) {
        return numbers;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (number.size() <= 9 && number.find_first_not_of("0123456789") == std::string::npos &&
            sequenceNumber(pattern, std::atol(number.c_str())) == number) {
            numbers.push_back(std::atol(number.c_str()));
        }
    }
    closedir(listing);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::string filesText(long count) {
    return std::to_string(count) + (count == 1 ? " numbered file follows" : " numbered files follow");
}

// A name with one %d (optionally %0Nd) starts at 0, or at 1 when there is no
// 0, as the image reader starts; a name without one is taken as the reader
// takes it, as the run from its file name's first number on. False for a
// name that is neither.
bool sequencePattern(const std::string& input, SequencePattern& pattern) {
    const size_t percent = input.find('%');
    if (percent == std::string::npos) {
        return numberedName(input, pattern);
    }
    size_t at = percent + 1;
    const bool padded = at < input.size() && input[at] == '0';
    const size_t digitsAt = at;
    while (at < input.size() && std::isdigit(static_cast<unsigned char>(input[at]))) {
        ++at;
    }
    if (at >= input.size() || input[at] != 'd' || input.find('%', at) != std::string::npos) {
        return false;
    }
    pattern.before = input.substr(0, percent);
    pattern.after = input.substr(at + 1);
    pattern.digits = padded ? std::atoi(input.substr(digitsAt, at - digitsAt).c_str()) : 0;
    struct stat file;
    pattern.first = stat(sequenceName(pattern, 0).c_str(), &file) == 0 ? 0 : 1;
    return pattern.digits <= 9;
}

// The run of numbered files from the first, whether or not each holds a
// picture: the image reader's own count stops before a file it cannot
// decode, which would make a damaged file look like the clip's end.
long sequenceLength(const SequencePattern& pattern) {
    struct stat file;
    long length = 0;
    while (length < kMaxAnnouncedFrames &&
           stat(sequenceName(pattern, pattern.first + length).c_str(), &file) == 0 &&
           S_ISREG(file.st_mode)) {
        ++length;
    }
    return length;
}

// A numbered file missing after the run of length files, with more after
// it: the reader would stop there, and the files after it would go unread.
// Why the sequence cannot be replayed whole, or an empty string.
std::string sequenceGapRefusal(const SequencePattern& pattern, long length) {
    const long missing = pattern.first + length;
    const std::vector<long> numbers = numberedFiles(pattern);
    const auto after = std::upper_bound(numbers.begin(), numbers.end(), missing);
    if (after == numbers.end()) {
        return "";
    }
    return sequenceName(pattern, missing) + " is missing, and " + filesText(numbers.end() - after) +
           " it, up to " + sequenceName(pattern, numbers.back()) +
           "; a sequence is replayed only whole: number its files without a gap";
}

// Why the reader found no sequence under a %d name: no such files, a first
// number past 1, or what the first file holds.
ClipRefusal sequenceRefusal(const SequencePattern& pattern) {
    const std::vector<long> numbers = numberedFiles(pattern);
    if (numbers.empty()) {
        return {"no file is named so (" + sequenceName(pattern, 0) + ", " + sequenceName(pattern, 1) +
                    ", ...)",
                false};
    }
    if (numbers.front() > 1) {
        return {"its first file is " + sequenceName(pattern, numbers.front()) +
                    ", but a sequence starts at " + sequenceName(pattern, 0) + " or " +
                    sequenceName(pattern, 1),
                false};
    }
    const std::string first = sequenceName(pattern, pattern.first);
    const ClipRefusal file = fileRefusal(first);
    return {"its first file, " + first + ", is " + file.what, file.convertible};
}

// How many frames a video's container says it holds, or 0 when it does not
// say: a single image reports a huge negative count, unknown counts read as 0
// or less.
long videoFrameCount(cv::VideoCapture& input) {
    const double count = input.get(cv::CAP_PROP_FRAME_COUNT);
    return count >= 1 && count <= kMaxAnnouncedFrames ? static_cast<long>(count) : 0;
}

// The word as the shell reads it back: quoted unless it holds only
// characters the shell takes as they are.
std::string shellWord(const std::string& word) {
    if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                "0123456789_./%+=:,@-") == std::string::npos) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}


bool tooManyPixels(const DeclaredSize& size) {
    return size.known && (size.width > kMaxFramePixels || size.height > kMaxFramePixels ||
                          size.pixels() > kMaxFramePixels);
}

// "declares 40000x40000 pixels, more than ...", after what declares it.
std::string tooManyPixelsText(const DeclaredSize& size) {
    return "declares " + std::to_string(size.width) + "x" + std::to_string(size.height) +
           " pixels, more than the " + std::to_string(kMaxFrameWidth) + "x" + std::to_string(kMaxFrameHeight) +
           " (" + std::to_string(kMaxFramePixels) + ") a frame may hold";
}

// Where OpenCV's Motion-JPEG reader finds each frame: the entries of the
// index (idx1) written right after the frame list that name the first MJPG
// stream's compressed frames (00dc for stream 0), counted from the list's
// type and lying within the list.
std::vector<uint64_t> aviFrameChunks(FileBytes& file, const AviFacts& facts) {
    std::vector<uint64_t> chunks;
    if (!facts.frames || facts.motionJpegStream < 0 || facts.motionJpegStream > 99) {
        return chunks;
    }
    const uint64_t indexAt = facts.framesAt + facts.framesSize;
    const std::string head = file.at(indexAt, 8);
    if (head.size() < 8 || head.compare(0, 4, "idx1") != 0) {
        return chunks;
    }
    char id[5];
    std::snprintf(id, sizeof id, "%02ddc", facts.motionJpegStream);
    constexpr uint64_t kEntryBytes = 16;  // chunk id, flags, offset, size
    constexpr uint64_t kEntriesRead = 4096;
    const uint64_t entries = (littleEndian32(head, 4) + kEntryBytes - 1) / kEntryBytes;
    for (uint64_t entry = 0; entry < entries; entry += kEntriesRead) {
        const std::string block = file.at(indexAt + 8 + entry * kEntryBytes, kEntriesRead * kEntryBytes);
        for (size_t at = 0; at + kEntryBytes <= block.size() && entry + at / kEntryBytes < entries;
             at += kEntryBytes) {
            const uint64_t chunk = facts.framesAt + littleEndian32(block, at + 8);
            if (block.compare(at, 4, id) == 0 && chunk < facts.framesAt + facts.framesSize) {
                chunks.push_back(chunk);
            }
        }
        if (block.size() < kEntriesRead * kEntryBytes) {
            break;  // the file's end
        }
    }
    return chunks;
}

// The start of a file, up to the most a frame may take.
std::string fileStart(const std::string& path) {
    struct stat s;
    if (stat(path.c_str(), &s) != 0) {
        return "";
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(s.st_size), kMaxFrameBytes)), '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// What OpenCV's readers must not be given: a file that is no regular file
// (a FIFO would keep them waiting), a sequence with one among its numbered
// files, or one whose first file declares more pixels than a frame may hold.
ClipRefusal beforeOpening(const std::string& path, bool sequence, const SequencePattern& pattern) {
    struct stat s;
    if (path.find('%') == std::string::npos && stat(path.c_str(), &s) == 0 && !S_ISREG(s.st_mode)) {
        return fileRefusal(path);
    }
    if (!sequence) {
        return {};
    }
    for (long n = pattern.first; n - pattern.first < kMaxAnnouncedFrames; ++n) {
        const std::string name = sequenceName(pattern, n);
        if (stat(name.c_str(), &s) != 0) {
            break;
        }
        if (!S_ISREG(s.st_mode)) {
            return {name + " is " + fileRefusal(name).what, false};
        }
    }
    const std::string first = sequenceName(pattern, pattern.first);
    const DeclaredSize size = declaredSize(fileStart(first));
    if (tooManyPixels(size)) {
        return {"its first file, " + first + ", " + tooManyPixelsText(size), true};
    }
    return {};
}

// A sequence's file whole, or why not.
std::string frameFileBytes(const std::string& name, std::string& bytes) {
    struct stat s;
    if (stat(name.c_str(), &s) != 0) {
        return name + ": " + std::strerror(errno);
    }
    if (!S_ISREG(s.st_mode)) {
        return name + " is not a regular file";
    }
    if (static_cast<uint64_t>(s.st_size) > kMaxFrameBytes) {
        return "its file holds " + std::to_string(s.st_size) + " bytes, more than the 64 MiB a frame may take";
    }
    std::ifstream in(name, std::ios::binary);
    bytes.assign(static_cast<size_t>(s.st_size), '\0');
    if (!in || (!bytes.empty() && !in.read(&bytes[0], static_cast<std::streamsize>(bytes.size())))) {
        return name + " cannot be read";
    }
    return "";
}

// "a 16-bit grey" and the like; the picture in 8-bit colour, or empty for a
// depth no reader here gives.
// OpenCV decodes PNG's grey with alpha as colour with alpha: greyWithAlpha
// names it for what it is.
std::string toColour(cv::Mat& picture, bool greyWithAlpha) {
    if (picture.type() == CV_8UC3) {
        return "";
    }
    const std::string depth = picture.depth() == CV_16U ? "a 16-bit" : "an 8-bit";
    const char* kinds[] = {"", "grey", "grey with alpha", "colour", "colour with alpha"};
    const int channels = picture.channels();
    const std::string kind =
        depth + " " + (greyWithAlpha ? kinds[2] : channels <= 4 ? kinds[channels] : "many-channel");
    if (picture.depth() == CV_16U) {
        picture.convertTo(picture, CV_8U, 1.0 / 257.0);
    }
    if (picture.depth() != CV_8U || channels > 4) {
        picture.release();
        return kind;
    }
    if (channels == 2) {
        cv::extractChannel(picture, picture, 0);
    }
    if (channels == 1 || channels == 2) {
        cv::cvtColor(picture, picture, cv::COLOR_GRAY2BGR);
    } else if (channels == 4) {
        cv::cvtColor(picture, picture, cv::COLOR_BGRA2BGR);
    }
    return kind;
}

// The picture in bytes as decode gives it, unless they declare more pixels
// than a frame may hold; what the decoder wrote on standard error becomes
// the frame's damage.
template <typename Decode>
ClipFrame decodeFrame(const std::string& bytes, Decode decode, DecoderMessages& messages) {
    ClipFrame frame;
    const DeclaredSize size = declaredSize(bytes);
    if (tooManyPixels(size)) {
        frame.fault = "it " + tooManyPixelsText(size);
        return frame;
    }
    cv::Mat picture;
    {
        const DecoderMessages::Taking taking(messages);
        try {
            picture = decode();
        } catch (const cv::Exception& e) {
            frame.fault = e.code == cv::Error::StsNoMem ? "there is not enough memory to decode it"
                                                         : "OpenCV's decoder failed: " + e.err;
        } catch (const std::bad_alloc&) {
            frame.fault = "there is not enough memory to decode it";
        }
    }
    const std::string said = messages.taken();
    if (!said.empty()) {
        const char* format = pictureFormat(bytes.substr(0, 16));
        frame.damage = std::string(format != nullptr ? format : "picture") + " data is damaged (" + said + ")";
    }
    if (picture.empty()) {
        return frame;
    }
    const bool greyWithAlpha = pngSignature(bytes) && bytes.size() > 25 && bytes[25] == 4;  // IHDR's colour type
    frame.converted = toColour(picture, greyWithAlpha);
    if (picture.empty()) {
        frame.fault = "it is " + frame.converted + " picture, which camtrack-replay cannot convert to 8-bit colour";
        frame.converted.clear();
    }
    frame.picture = picture;
    return frame;
}

}  // namespace

// The ffmpeg command that converts input to what the tool reads, at the
// frame size camtrack asks its camera for, without the sound beside the
// video that the Motion-JPEG reader refuses. The result goes beside the
// input, named as it is but for the extension.
std::string conversionCommand(const std::string& input) {
    const size_t slash = input.rfind('/');
    const size_t dot = input.rfind('.');
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                           ? input.substr(0, dot)
                           : input;
    const size_t percent = stem.find('%');
    if (percent != std::string::npos) {  // a sequence's name: its part before the number
        stem = stem.substr(0, percent);
        while (!stem.empty() && (stem.back() == '_' || stem.back() == '-' || stem.back() == '/')) {
            stem.pop_back();
        }
        stem = stem.empty() ? "clip" : stem;
    }
    const std::string output = stem + (input == stem + ".avi" ? "-mjpeg.avi" : ".avi");
    char size[32];
    std::snprintf(size, sizeof size, "scale=%d:%d", kCameraWidth, kCameraHeight);
    return "ffmpeg -i " + shellWord(input) + " -an -vf " + size + " -c:v mjpeg -q:v 2 " +
           shellWord(output);
}

ClipInput::ClipInput(const std::string& path) {
    SequencePattern pattern;
    const bool sequence = sequencePattern(path, pattern);
    // Before OpenCV's readers touch it: they open a FIFO and wait, and the
    // image reader decodes a sequence's first file as it opens.
    refusal_ = beforeOpening(path, sequence, pattern);
    if (!refusal_.what.empty()) {
        return;
    }
    cv::VideoCapture capture;
    bool opened = false;
    {
        const StderrSilenced silenced;
        opened = capture.open(path) && capture.isOpened();
    }
    if (!opened) {
        refusal_ = path.find('%') != std::string::npos && sequence ? sequenceRefusal(pattern) : fileRefusal(path);
        return;
    }
    if (capture.getBackendName() != "CV_IMAGES" || !sequence) {
        announced_ = videoFrameCount(capture);
        refusal_ = {aviIndexRefusal(path), false};
        if (refusal_.what.empty()) {
            openAvi(path);
        }
        return;
    }
    announced_ = sequenceLength(pattern);
    refusal_ = {sequenceGapRefusal(pattern, announced_), false};
    before_ = pattern.before;
    after_ = pattern.after;
    digits_ = pattern.digits;
    first_ = pattern.first;
}

// The reader's index, kept to read the frames here: their sizes are checked
// before anything is allocated or decoded.
void ClipInput::openAvi(const std::string& path) {
    struct stat s;
    if (stat(path.c_str(), &s) != 0) {
        refusal_ = {std::strerror(errno), false};
        return;
    }
    FileBytes file(path, static_cast<uint64_t>(s.st_size));
    const AviFacts facts = aviFacts(file);
    if (tooManyPixels({true, facts.width, facts.height})) {
        refusal_ = {"a Motion-JPEG AVI file whose header " + tooManyPixelsText({true, facts.width, facts.height}),
                    true};
        return;
    }
    chunks_ = aviFrameChunks(file, facts);
    if (static_cast<long>(chunks_.size()) != announced_) {
        refusal_ = {"a Motion-JPEG AVI file whose index lists " + std::to_string(chunks_.size()) +
                        " frames where OpenCV's reader counts " + std::to_string(announced_) +
                        ", such as one of several RIFF lists",
                    false};
        return;
    }
    avi_.open(path, std::ios::binary);
    aviSize_ = file.size();
    isAvi_ = true;
}

ClipFrame ClipInput::read() {
    if (next_ >= announced_) {
        return {};
    }
    ClipFrame frame = isAvi_ ? readAviFrame() : readSequenceFrame();
    ++next_;
    return frame;
}

// Decoded as the image reader decodes a sequence's files.
ClipFrame ClipInput::readSequenceFrame() {
    SequencePattern pattern;
    pattern.before = before_;
    pattern.after = after_;
    pattern.digits = digits_;
    const std::string name = sequenceName(pattern, first_ + next_);
    ClipFrame frame;
    std::string bytes;
    const std::string problem = frameFileBytes(name, bytes);
    if (!problem.empty() || bytes.empty()) {
        frame.fault = bytes.empty() && problem.empty() ? name + " is an empty file" : problem;
        return frame;
    }
    // From the file, as the image reader reads it: from memory, libjpeg
    // leaves the rows after a cut unwritten, and says nothing.
    return decodeFrame(bytes, [&name] { return cv::imread(name, cv::IMREAD_UNCHANGED); }, messages_);
}

// Decoded as the Motion-JPEG reader decodes its chunks, read as it reads
// them: at the index's offset, the size the chunk's own header gives.
ClipFrame ClipInput::readAviFrame() {
    ClipFrame frame;
    const uint64_t at = chunks_[static_cast<size_t>(next_)];
    char head[8];
    avi_.clear();
    avi_.seekg(static_cast<std::streamoff>(at));
    if (at + 8 > aviSize_ || !avi_.read(head, sizeof head)) {
        frame.fault = "its chunk lies past the end of the file";
        return frame;
    }
    const uint64_t size = littleEndian32(std::string(head, sizeof head), 4);
    if (size == 0) {
        frame.fault = "its chunk is empty";
        return frame;
    }
    if (size > aviSize_ - at - 8) {
        frame.fault = "its chunk of " + std::to_string(size) + " bytes runs past the end of the file";
        return frame;
    }
    if (size > kMaxFrameBytes) {
        frame.fault = "its chunk holds " + std::to_string(size) + " bytes, more than the 64 MiB a frame may take";
        return frame;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!avi_.read(&bytes[0], static_cast<std::streamsize>(size))) {
        frame.fault = "its chunk cannot be read";
        return frame;
    }
    const auto decode = [&bytes] {
        const cv::Mat data(1, static_cast<int>(bytes.size()), CV_8U, const_cast<char*>(bytes.data()));
        return cv::imdecode(data, cv::IMREAD_ANYDEPTH | cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
    };
    return decodeFrame(bytes, decode, messages_);
}
