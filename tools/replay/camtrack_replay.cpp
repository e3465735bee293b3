// camtrack-replay: runs camtrack's frame step over a recorded clip and writes the pictures, the detections and the timing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "common.h"
#include "frame_step.h"
#include "quiet_opencv_log.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFailed = 1;
constexpr int kBadArguments = 2;
constexpr int kInterrupted = 130;  // as a shell reports SIGINT
constexpr std::chrono::seconds kProgressEvery(1);  // and not before the first second
// Larger frame counts are not taken as announced: a year at 30 frames a second.
constexpr double kMaxAnnouncedFrames = 1e9;

const char kUsage[] =
    "usage: camtrack-replay [--no-images] INPUT OUTDIR\n"
    "\n"
    "Runs camtrack's frame step on every frame of INPUT, a Motion-JPEG AVI file or\n"
    "an image sequence (PNG, JPEG or PPM) such as clip/frame_%03d.png, in a picture\n"
    "that starts as the checkerboard, as the screen would show it.\n"
    "\n"
    "OUTDIR must be new or empty. It receives frame_00000.png, frame_00001.png, ...\n"
    "(the picture after each frame) and detections.csv with the columns\n"
    "frame,found,cx,cy,tilt,x,y (camera centroid, tilt from 0 to 1, display pixel;\n"
    "empty when nothing is found). Everything is written beside OUTDIR first and\n"
    "appears under its name only when the whole clip is done. A frame that cannot\n"
    "be read before the end INPUT announces (a video's frame count, an image\n"
    "sequence's numbered files) fails the run.\n"
    "\n"
    "  --no-images  writes detections.csv only\n"
    "  --help       shows this text\n"
    "\n"
    "Prints the number of frames and detections and the frame step's time per\n"
    "frame (median and 99th percentile). Exit status: 0 done, 1 failed,\n"
    "2 bad arguments, 130 interrupted.\n";

volatile std::sig_atomic_t interrupted = 0;

struct Options {
    std::string input;
    std::string outdir;
    bool images = true;
};

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "camtrack-replay: %s\n", message.c_str());
    return status;
}

// Returns -1 to go on, or the status to end with.
int parseArguments(int argc, char** argv, Options& options) {
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--no-images") {
            options.images = false;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return fail(kBadArguments, "unknown option '" + arg + "' (see --help)");
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() != 2) {
        return fail(kBadArguments, "expected INPUT and OUTDIR (see --help)");
    }
    options.input = paths[0];
    options.outdir = paths[1];
    while (options.outdir.size() > 1 && options.outdir.back() == '/') {
        options.outdir.pop_back();  // the work directory goes beside it, not inside
    }
    return -1;
}

bool openInput(cv::VideoCapture& input, const std::string& path) {
    const QuietOpenCvLog quiet;
    return input.open(path) && input.isOpened();
}

// An empty string when outdir can take the results; otherwise why not.
std::string outdirProblem(const std::string& outdir) {
    struct stat s;
    if (stat(outdir.c_str(), &s) != 0) {
        return errno == ENOENT ? "" : outdir + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(s.st_mode)) {
        return outdir + ": exists and is not a directory";
    }
    DIR* dir = opendir(outdir.c_str());
    if (dir == nullptr) {
        return outdir + ": " + std::strerror(errno);
    }
    bool empty = true;
    while (const dirent* entry = readdir(dir)) {
        empty = empty && (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0);
    }
    closedir(dir);
    return empty ? "" : outdir + ": exists and is not empty";
}

void removeWorkDirectory(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            unlinkat(dirfd(dir), entry->d_name, 0);  // "." and ".." refuse, as they should
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// Shortest text that reads back as the same float.
std::string floatText(float value) {
    char text[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtof(text, nullptr) == value) {
            break;
        }
    }
    return text;
}

// at: the centroid on the display, as the frame step mapped it.
std::string csvRow(int frame, const Detection& detection, ScreenPoint at) {
    if (!detection.found) {
        return std::to_string(frame) + ",0,,,,,\n";
    }
    return std::to_string(frame) + ",1," + floatText(detection.centroid.x) + "," +
           floatText(detection.centroid.y) + "," + floatText(detection.tilt) + "," +
           std::to_string(at.x) + "," + std::to_string(at.y) + "\n";
}

// Frames done, of how many when the input says, and the rate: once a second
// after the first, on one terminal line or as lines into a file.
class Progress {
public:
    explicit Progress(long frameCount)
        : total_(frameCount),
          onTerminal_(isatty(STDERR_FILENO) != 0),
          start_(Clock::now()),
          next_(start_ + kProgressEvery) {}

    void update(long done) {
        const Clock::time_point now = Clock::now();
        if (now < next_) {
            return;
        }
        next_ = now + kProgressEvery;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const std::string of = total_ > 0 ? " of " + std::to_string(total_) : "";
        std::fprintf(stderr, "%scamtrack-replay: %ld%s frames, %.0f frames/s%s", onTerminal_ ? "\r" : "",
                     done, of.c_str(), done / seconds, onTerminal_ ? "" : "\n");
        shown_ = true;
    }
    void finish() {
        if (shown_ && onTerminal_) {
            std::fputc('\n', stderr);
        }
    }

private:
    long total_;
    bool onTerminal_;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point next_;
};

// The nearest-rank percentile of the sorted times.
double percentile(const std::vector<double>& sorted, double fraction) {
    const size_t rank = static_cast<size_t>(std::ceil(fraction * sorted.size()));
    return sorted[std::max<size_t>(rank, 1) - 1];
}

struct Totals {
    int frames = 0;
    int detections = 0;
    std::vector<double> stepMilliseconds;
};

bool writePicture(const std::string& workDir, int frame, IplImage* picture) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05d.png", frame);
    try {
        return cv::imwrite(workDir + name, cv::cvarrToMat(picture));
    } catch (const cv::Exception&) {
        return false;
    }
}

// The numbered file names of an image sequence such as clip/frame_%03d.png:
// the text around its one %d (optionally %0Nd), or none for a video.
struct SequencePattern {
    std::string before, after;
    int digits = 0;  // zero-padded to this many, 0 for no padding
};

bool sequencePattern(const std::string& input, SequencePattern& pattern) {
    const size_t percent = input.find('%');
    if (percent == std::string::npos) {
        return false;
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
    return pattern.digits <= 9;
}

std::string sequenceName(const SequencePattern& pattern, long index) {
    std::string number = std::to_string(index);
    if (static_cast<int>(number.size()) < pattern.digits) {
        number.insert(0, pattern.digits - number.size(), '0');
    }
    return pattern.before + number + pattern.after;
}

// An image sequence's run of numbered files from its first (0, or 1 when
// there is no 0, as the reader starts), whether or not each holds a picture:
// the image reader's own count stops before a file it cannot decode, which
// would make a damaged file look like the clip's end.
long sequenceLength(const SequencePattern& pattern) {
    struct stat file;
    long first = stat(sequenceName(pattern, 0).c_str(), &file) == 0 ? 0 : 1;
    long length = 0;
    while (length < kMaxAnnouncedFrames &&
           stat(sequenceName(pattern, first + length).c_str(), &file) == 0 && S_ISREG(file.st_mode)) {
        ++length;
    }
    return length;
}

// How many frames the input says it holds, or 0 when it does not say: an
// image sequence's run of numbered files, a video's frame count from its
// container.
long announcedFrames(cv::VideoCapture& input, const std::string& path) {
    SequencePattern pattern;
    if (sequencePattern(path, pattern)) {
        return sequenceLength(pattern);
    }
    const double count = input.get(cv::CAP_PROP_FRAME_COUNT);
    // A single image reports a huge negative count; unknown counts read as 0 or less.
    return count >= 1 && count <= kMaxAnnouncedFrames ? static_cast<long>(count) : 0;
}

// Replays every frame into workDir; returns an empty string or what went wrong.
std::string replayFrames(cv::VideoCapture& input, const Options& options, const std::string& workDir,
                         Totals& totals) {
    FILE* csv = std::fopen((workDir + "/detections.csv").c_str(), "w");
    if (csv == nullptr) {
        return "cannot write in " + workDir + ": " + std::strerror(errno);
    }
    std::fputs("frame,found,cx,cy,tilt,x,y\n", csv);
    const IplImageOwner picture(cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3));
    const long announced = announcedFrames(input, options.input);
    std::string problem;
    {
        FrameStep frameStep(picture.get());
        Progress progress(announced);
        cv::Mat frame;
        while (problem.empty() && !interrupted) {
            if (!input.read(frame) || frame.empty()) {
                // The end, unless the input said there was more: then a
                // damaged file or a cut-off clip, and the replay incomplete.
                if (totals.frames < announced) {
                    problem = options.input + " announces " + std::to_string(announced) +
                              " frames, but frame " + std::to_string(totals.frames) +
                              " cannot be read";
                }
                break;
            }
            const Clock::time_point start = Clock::now();
            const FrameResult result = frameStep.processFrame(frame);
            const std::chrono::duration<double, std::milli> step = Clock::now() - start;
            totals.stepMilliseconds.push_back(step.count());
            totals.detections += result.detection.found;
            std::fputs(csvRow(totals.frames, result.detection, result.at).c_str(), csv);
            if (options.images && !writePicture(workDir, totals.frames, picture.get())) {
                problem = "cannot write the picture of frame " + std::to_string(totals.frames) +
                          " in " + workDir;
            }
            progress.update(++totals.frames);
        }
        progress.finish();
    }
    if (std::ferror(csv) != 0 && problem.empty()) {
        problem = "cannot write " + workDir + "/detections.csv";
    }
    if (std::fclose(csv) != 0 && problem.empty()) {
        problem = "cannot write " + workDir + "/detections.csv: " + std::strerror(errno);
    }
    if (problem.empty() && !interrupted && totals.frames == 0) {
        problem = options.input + ": no frames could be read";
    }
    return problem;
}

void noteInterrupt(int) {
    interrupted = 1;
}

int replay(const Options& options) {
    cv::VideoCapture input;
    if (!openInput(input, options.input)) {
        return fail(kFailed, "cannot open " + options.input + " as a video or an image sequence");
    }
    const std::string problem = outdirProblem(options.outdir);
    if (!problem.empty()) {
        return fail(kFailed, problem);
    }
    std::string workDir = options.outdir + ".partial-XXXXXX";
    if (mkdtemp(&workDir[0]) == nullptr) {
        return fail(kFailed, "cannot create a directory beside " + options.outdir + ": " +
                                 std::strerror(errno));
    }
    // It becomes OUTDIR: the mode mkdir would give, not mkdtemp's private one.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(workDir.c_str(), 0777 & ~mask);
    // A signal only marks the run: the loop stops and the work directory goes.
    std::signal(SIGINT, noteInterrupt);
    std::signal(SIGTERM, noteInterrupt);
    Totals totals;
    std::string failure = replayFrames(input, options, workDir, totals);
    if (failure.empty() && !interrupted && rename(workDir.c_str(), options.outdir.c_str()) != 0) {
        failure = "cannot rename " + workDir + " to " + options.outdir + ": " + std::strerror(errno);
    }
    if (interrupted || !failure.empty()) {
        removeWorkDirectory(workDir);
        return interrupted ? fail(kInterrupted, "interrupted; nothing written")
                           : fail(kFailed, failure + "; nothing written");
    }
    std::sort(totals.stepMilliseconds.begin(), totals.stepMilliseconds.end());
    std::printf("%d frames, %d detections, frame step median %.3f ms, 99th percentile %.3f ms\n",
                totals.frames, totals.detections, percentile(totals.stepMilliseconds, 0.5),
                percentile(totals.stepMilliseconds, 0.99));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int status = parseArguments(argc, argv, options);
    return status >= 0 ? status : replay(options);
}
