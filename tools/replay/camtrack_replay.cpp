// camtrack-replay: runs camtrack's frame step over a recorded clip and writes the pictures, the detections and the timing.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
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

#include "clip_input.h"
#include "conversion_command.h"
#include "frame_step.h"
#include "ipl_image_owner.h"
#include "progress.h"
#include "quiet_opencv_log.h"
#include "staged_output.h"
#include "tool_command_line.h"
#include "tracking_types.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInterrupted = 130;  // as a shell reports SIGINT
constexpr std::chrono::seconds kProgressEvery(1);  // and not before the first second

std::string usage() {
    const std::string camera = std::to_string(kCameraWidth) + "x" + std::to_string(kCameraHeight);
    const std::string display = std::to_string(kDisplayWidth) + "x" + std::to_string(kDisplayHeight);
    return "usage: camtrack-replay [--no-images] INPUT OUTDIR\n"
           "\n"
           "Runs camtrack's frame step on every frame of INPUT, a Motion-JPEG AVI file or\n"
           "an image sequence (PNG, JPEG or PPM) such as clip/frame_%03d.png, in a picture\n"
           "that starts as the checkerboard, as the screen would show it. Convert other\n"
           "clips first, at camtrack's " + camera + ":\n"
           "  " + conversionCommand("clip.mp4") + "\n"
           "\n"
           "OUTDIR must be new or empty. It receives frame_00000.png, frame_00001.png, ...\n"
           "(the picture after each frame) and detections.csv with the columns\n"
           "frame,found,cx,cy,tilt,x,y,offscreen (camera centroid, tilt from 0 to 1,\n"
           "display pixel, 1 when that pixel lies off the " + display + " screen; empty when\n"
           "nothing is found). Everything is written beside OUTDIR first and appears\n"
           "under its name only when the whole clip is done. A frame that cannot be read\n"
           "before the end INPUT announces (a video's frame count, an image sequence's\n"
           "last numbered file) fails the run, a file missing from a sequence too, and\n"
           "an AVI file cut short inside its index.\n"
           "\n"
           "  --no-images  writes detections.csv only\n"
           "  --help       shows this text\n"
           "\n"
           "Prints the number of frames, detections and detections off the screen, and\n"
           "the frame step's time per frame (median and 99th percentile). Exit status:\n"
           "0 done, 1 failed, 2 bad arguments, 130 interrupted.\n";
}

volatile std::sig_atomic_t interrupted = 0;

struct Options {
    std::string input;
    std::string outdir;
    bool images = true;
};

ArgumentsOutcome parseArguments(int argc, char** argv, Options& options) {
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (isHelp(arg)) {
            return showHelp(usage());
        } else if (arg == "--no-images") {
            options.images = false;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return unknownOption(arg);
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() != 2) {
        return badArguments("expected INPUT and OUTDIR");
    }
    if (paths[1].empty()) {
        return badArguments("OUTDIR is empty: give the results a directory");
    }
    options.input = paths[0];
    options.outdir = withoutTrailingSlashes(paths[1]);
    return kGoOn;
}

// An empty string when outdir can take the results; otherwise why not.
std::string outdirProblem(const std::string& outdir) {
    struct stat s;
    // The results' directory is renamed to OUTDIR, which replaces no link.
    if (lstat(outdir.c_str(), &s) == 0 && S_ISLNK(s.st_mode)) {
        return outdir + ": is a symbolic link; give the directory itself or a new name";
    }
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

// Whether the marker's centre lies off the screen: the picture then shows
// the tilt's grey and at most part of the marker, or none of it.
bool offScreen(const ScreenPoint& at) {
    return at.x < 0 || at.y < 0 || at.x >= kDisplayWidth || at.y >= kDisplayHeight;
}

// at: the centroid on the display, as the frame step mapped it.
std::string csvRow(int frame, const Detection& detection, ScreenPoint at) {
    if (!detection.found) {
        return std::to_string(frame) + ",0,,,,,,\n";
    }
    return std::to_string(frame) + ",1," + floatText(detection.centroid.x) + "," +
           floatText(detection.centroid.y) + "," + floatText(detection.tilt) + "," +
           std::to_string(at.x) + "," + std::to_string(at.y) + "," + (offScreen(at) ? "1" : "0") +
           "\n";
}

// The nearest-rank percentile of the sorted times.
double percentile(const std::vector<double>& sorted, double fraction) {
    const size_t rank = static_cast<size_t>(std::ceil(fraction * sorted.size()));
    return sorted[std::max<size_t>(rank, 1) - 1];
}

struct Totals {
    int frames = 0;
    int detections = 0;
    int offScreen = 0;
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

// Why the clip cannot be replayed (whole) and, where it helps, what the tool
// reads and how to convert to that.
int refuseInput(const std::string& input, const ClipRefusal& refusal) {
    say("cannot replay " + input + ": " + refusal.what);
    if (refusal.convertible) {
        say("it reads Motion-JPEG AVI files and image sequences (PNG, JPEG or PPM) "
            "such as clip/frame_%03d.png; convert the clip, at camtrack's " +
            std::to_string(kCameraWidth) + "x" + std::to_string(kCameraHeight) + ", with:\n  " +
            conversionCommand(input));
    }
    return kFailed;
}

// What the tool says of frames it replays otherwise than given, once each:
// converted to 8-bit colour, or decoded from damaged data. A frame that
// cannot be read has its damage said whatever came before.
class FrameNotes {
public:
    void note(int frame, const ClipFrame& read) {
        const bool unread = read.picture.empty();
        if (!read.damage.empty() && (unread || !damageSaid_)) {
            say("frame " + std::to_string(frame) + "'s " + read.damage +
                (unread ? "" : "; it and any such frame after it are replayed as decoded"));
            damageSaid_ = damageSaid_ || !unread;
        }
        if (!read.converted.empty() && !conversionSaid_) {
            say("frame " + std::to_string(frame) + " is " + read.converted +
                " picture, not the 8-bit colour camtrack tracks; it and any such frame after it are "
                "replayed converted to 8-bit colour");
            conversionSaid_ = true;
        }
    }

private:
    bool damageSaid_ = false;
    bool conversionSaid_ = false;
};

// Replays every frame into workDir; returns an empty string or what went wrong.
std::string replayFrames(ClipInput& input, const Options& options, long announced,
                         const std::string& workDir, Totals& totals) {
    FILE* csv = std::fopen((workDir + "/detections.csv").c_str(), "w");
    if (csv == nullptr) {
        return "cannot write in " + workDir + ": " + std::strerror(errno);
    }
    std::fputs("frame,found,cx,cy,tilt,x,y,offscreen\n", csv);
    const IplImageOwner picture(cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3));
    std::string problem;
    {
        FrameStep frameStep(picture.get());
        // Frames done, of how many when the input says, and the rate: on
        // one terminal line or as lines into a file.
        Progress progress(kProgressEvery, Progress::OffTerminal::kLines);
        FrameNotes notes;
        while (problem.empty() && !interrupted) {
            const ClipFrame read = input.read();
            notes.note(totals.frames, read);
            const cv::Mat& frame = read.picture;
            if (!read.fault.empty()) {
                problem = options.input + ": frame " + std::to_string(totals.frames) +
                          " cannot be read: " + read.fault;
                break;
            }
            if (frame.empty()) {
                // The end, unless the input said there was more: then a
                // damaged file or a cut-off clip, and the replay incomplete.
                if (totals.frames < announced) {
                    problem = options.input + " announces " + std::to_string(announced) +
                              " frames, but frame " + std::to_string(totals.frames) +
                              " cannot be read";
                }
                break;
            }
            frameStep.warnOfFrameSizeOnce(frame, toolName());
            const Clock::time_point start = Clock::now();
            const FrameResult result = frameStep.processFrame(frame);
            const std::chrono::duration<double, std::milli> step = Clock::now() - start;
            totals.stepMilliseconds.push_back(step.count());
            totals.detections += result.detection.found;
            totals.offScreen += result.detection.found && offScreen(result.at);
            std::fputs(csvRow(totals.frames, result.detection, result.at).c_str(), csv);
            if (options.images && !writePicture(workDir, totals.frames, picture.get())) {
                problem = "cannot write the picture of frame " + std::to_string(totals.frames) +
                          " in " + workDir;
            }
            ++totals.frames;
            if (progress.due()) {
                const std::string of = announced > 0 ? " of " + std::to_string(announced) : "";
                char rate[32];
                std::snprintf(rate, sizeof rate, "%.0f", totals.frames / progress.elapsed());
                progress.show(std::to_string(totals.frames) + of + " frames, " + rate + " frames/s");
            }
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
    // A signal only marks the run: the loop stops and the work directory goes.
    std::signal(SIGINT, noteInterrupt);
    std::signal(SIGTERM, noteInterrupt);
    std::signal(SIGHUP, noteInterrupt);
    // Whatever the capture and the image reader find wrong, the tool says.
    const QuietOpenCvLog quiet;
    ClipInput input(options.input);
    if (interrupted) {
        return fail(kInterrupted, "interrupted; nothing written");
    }
    if (!input.refusal().what.empty()) {
        return refuseInput(options.input, input.refusal());
    }
    const std::string problem = outdirProblem(options.outdir);
    if (!problem.empty()) {
        return fail(kFailed, problem);
    }
    StagedDirectory staged(options.outdir);
    if (!staged.made()) {
        return fail(kFailed, "cannot create a directory beside " + options.outdir + ": " +
                                 std::strerror(errno));
    }
    Totals totals;
    std::string failure = replayFrames(input, options, input.announced(), staged.path(), totals);
    if (failure.empty() && !interrupted) {
        if (const int error = staged.rename()) {
            failure = "cannot rename " + staged.path() + " to " + options.outdir + ": " + std::strerror(error);
        }
    }
    if (interrupted || !failure.empty()) {
        return interrupted ? fail(kInterrupted, "interrupted; nothing written")
                           : fail(kFailed, failure + "; nothing written");
    }
    std::sort(totals.stepMilliseconds.begin(), totals.stepMilliseconds.end());
    std::printf("%d frames, %d detections, %d off the screen, frame step median %.3f ms, "
                "99th percentile %.3f ms\n",
                totals.frames, totals.detections, totals.offScreen, percentile(totals.stepMilliseconds, 0.5),
                percentile(totals.stepMilliseconds, 0.99));
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    setToolName("camtrack-replay");
    Options options;
    if (const ArgumentsOutcome end = parseArguments(argc, argv, options)) {
        return *end;
    }
    return replay(options);
}
