// camtrack-replay's input: a clip opened as the tool reads clips, the frames it announces, and why one cannot be replayed whole.
#include "clip_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "avi_chunks.h"
#include "file_bytes.h"
#include "image_sequence.h"

namespace {

// How many frames a video's container says it holds, or 0 when it does not
// say: a single image reports a huge negative count, unknown counts read as 0
// or less.
long videoFrameCount(cv::VideoCapture& input) {
    const double count = input.get(cv::CAP_PROP_FRAME_COUNT);
    return count >= 1 && count <= kMaxAnnouncedFrames ? static_cast<long>(count) : 0;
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
}  // namespace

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
        // OpenCV's AVI parser writes what it finds wrong in a file on standard
        // error with fprintf, past any log level, in its own terms
        // ("Unexpected element. Expected: idx1. ..."); the tool says why it
        // refuses the file in its own. It writes only while a file is opened.
        const DecoderMessages discarded(DecoderMessages::kDiscarding);
        const DecoderMessages::Taking silenced(discarded);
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
