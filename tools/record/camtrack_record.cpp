// camtrack-record: records camera 0, opened and read as camtrack reads it, into a lossless clip that camtrack-replay reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "camera.h"
#include "tracking_types.h"
#include "decoder_messages.h"
#include "progress.h"
#include "staged_output.h"
#include "stop_requests.h"
#include "tool_command_line.h"

namespace {

using Clock = std::chrono::steady_clock;

// On a terminal the count is rewritten this often: at least once a second.
constexpr std::chrono::milliseconds kProgressEvery(500);
// The clip's file names, as camtrack-replay is given them: six digits hold
// more than nine hours at 30 frames a second.
constexpr const char* kFramePattern = "frame_%06d.png";

std::string frameName(long index) {
    char name[32];
    std::snprintf(name, sizeof name, kFramePattern, static_cast<int>(index));
    return name;
}

std::string usage() {
    return "usage: camtrack-record OUT [--frames N | --seconds S]\n"
           "\n"
           "Records camera 0 as camtrack opens and reads it (" + std::to_string(kCameraWidth) + "x" +
           std::to_string(kCameraHeight) + " asked for, the newest\n"
           "frame at most about 30 times a second) into OUT, a new directory of PNG\n"
           "pictures " + frameName(0) + ", " + frameName(1) + ", ...: lossless, so that\n"
           "  camtrack-replay OUT/" + kFramePattern + " OUTDIR\n"
           "tracks exactly the frames camtrack would have tracked.\n"
           "\n"
           "It ends after N frames or S seconds, or on Ctrl-C, SIGTERM or SIGHUP, with the\n"
           "clip whole. The clip is written beside OUT and appears under its name only\n"
           "when it ends. A disk that fills up or a camera that goes away ends it with one\n"
           "line on standard error and exit status 1, leaving the whole clip recorded\n"
           "before (as the line says) or, without a frame, nothing. OUT must not exist.\n"
           "On a terminal it shows the frames and seconds recorded as it goes.\n"
           "\n"
           "  --frames N   records N frames\n"
           "  --seconds S  records for S seconds (a decimal number)\n"
           "  --help       shows this text\n"
           "\n"
           "Exit status: 0 recorded, 1 failed (as said), 2 bad arguments.\n";
}

struct Options {
    std::string out;
    long frames = 0;       // 0: no limit
    double seconds = 0.0;  // 0: no limit
};

bool positiveNumber(const char* text, double& value, bool whole) {
    char* end = nullptr;
    errno = 0;
    value = whole ? static_cast<double>(std::strtol(text, &end, 10)) : std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && value > 0.0 && value < 1e9;
}

ArgumentsOutcome parseArguments(int argc, char** argv, Options& options) {
    std::vector<std::string> paths;
    bool limited = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (isHelp(arg)) {
            return showHelp(usage());
        } else if (arg == "--frames" || arg == "--seconds") {
            double value = 0.0;
            if (i + 1 >= argc || !positiveNumber(argv[i + 1], value, arg == "--frames")) {
                return badArguments(arg + " takes a positive " + (arg == "--frames" ? "whole number" : "number"));
            }
            if (limited) {
                return badArguments("give --frames or --seconds, not both");
            }
            limited = true;
            ++i;
            if (arg == "--frames") {
                options.frames = static_cast<long>(value);
            } else {
                options.seconds = value;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return unknownOption(arg);
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() != 1) {
        return badArguments("expected OUT, the clip's new directory");
    }
    if (paths[0].empty()) {
        return badArguments("OUT is empty: give the clip's new directory a name");
    }
    options.out = withoutTrailingSlashes(paths[0]);
    return kGoOn;
}

// Writes the PNG bytes whole, on the disk before it returns, or not at all;
// 0, or the errno of what failed.
int writeFile(const std::string& path, const std::vector<uchar>& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    for (size_t done = 0; done < bytes.size() && error == 0;) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            error = errno;  // EINTR: a stop request landed mid-write; the frame is still written whole
        }
    }
    if (error == 0 && fsync(fd) != 0) {
        error = errno;
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(path.c_str());
    }
    return error;
}

struct Recording {
    long frames = 0;
    double seconds = 0.0;  // from the first frame's arrival to the last's
    std::string fault;     // what ended it early, in the tool's words; empty when it was not
};

// Records into work until the limit, a stop request or a fault.
Recording recordFrames(cv::VideoCapture& camera, const Options& options, const std::string& work) {
    Recording recording;
    FrameSource frames(camera, FrameSource::Pacing::kLoopPeriod);
    // The frames and seconds recorded, on a terminal only.
    Progress progress(kProgressEvery, Progress::OffTerminal::kSilent);
    Clock::time_point first;
    cv::Mat frame;
    std::vector<uchar> png;
    // A Motion-JPEG camera's frames are decoded by libjpeg inside the
    // capture, which prints what it finds damaged on standard error.
    DecoderMessages decoderMessages;
    bool damageSaid = false;
    while (options.frames == 0 || recording.frames < options.frames) {
        FrameRead read;
        {
            const DecoderMessages::Taking taking(decoderMessages);
            read = frames.next(frame);
        }
        const std::string damage = decoderMessages.taken();
        if (!damage.empty() && !damageSaid && read == FrameRead::kFrame) {
            progress.finish();
            say("frame " + std::to_string(recording.frames) + "'s JPEG data from the camera is damaged (" + damage +
                "); it and any such frame after it are recorded as decoded");
            damageSaid = true;
        }
        if (read != FrameRead::kFrame) {
            if (const char* fault = frameFault(read)) {
                recording.fault = fault;
            }
            break;
        }
        const Clock::time_point now = Clock::now();
        if (recording.frames == 0) {
            first = now;
        }
        const double seconds = std::chrono::duration<double>(now - first).count();
        if (options.seconds > 0.0 && seconds >= options.seconds) {
            break;
        }
        // PNG keeps every bit of the frame as the capture delivered it.
        const int error = cv::imencode(".png", frame, png) ? writeFile(work + "/" + frameName(recording.frames), png)
                                                           : EINVAL;
        if (error != 0) {
            recording.fault = "cannot write frame " + std::to_string(recording.frames) + ": " +
                              std::strerror(error);
            break;
        }
        ++recording.frames;
        recording.seconds = seconds;
        if (progress.due()) {
            char text[64];
            std::snprintf(text, sizeof text, "%ld frames, %.1f s", recording.frames, recording.seconds);
            progress.show(text);
        }
    }
    progress.finish();
    return recording;
}

std::string framesText(long frames, double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%ld frame%s (%.1f s)", frames, frames == 1 ? "" : "s", seconds);
    return text;
}

int record(const Options& options) {
    // Refused before the camera is opened, so that nothing is recorded in vain.
    struct stat existing;
    if (lstat(options.out.c_str(), &existing) == 0) {
        return fail(kFailed, options.out + " exists; give the clip a new name");
    }
    if (errno != ENOENT) {
        return fail(kFailed, options.out + ": " + std::strerror(errno));
    }
    catchStopRequests();  // before the camera opens, as camtrack does
    StagedDirectory staged(options.out);
    if (!staged.made()) {
        return fail(kFailed, "cannot create a directory beside " + options.out + ": " + std::strerror(errno));
    }
    cv::setNumThreads(0);  // one thread, as camtrack: the capture's conversions run on it alike
    Recording recording;
    {
        cv::VideoCapture camera;
        if (!openCamera(camera)) {
            return stopRequested() ? fail(kFailed, "stopped before the first frame; nothing written")
                                   : fail(kFailed, "cannot open camera 0");
        }
        recording = recordFrames(camera, options, staged.path());
    }
    if (recording.frames == 0) {
        return fail(kFailed, (recording.fault.empty() ? std::string("stopped before the first frame")
                                                      : recording.fault) +
                                 "; nothing written");
    }
    // Never over a directory that appeared meanwhile: the clip then stays
    // where it is. Each frame is on the disk already; the names go before
    // the rename and the new name after, so that a power cut leaves the
    // clip under its name whole, or not under it.
    if (const int error = staged.renameDurably()) {
        staged.keep();
        return fail(kFailed, "cannot rename " + staged.path() + " to " + options.out + ": " + std::strerror(error) +
                                 "; the " + framesText(recording.frames, recording.seconds) + " recorded are in " +
                                 staged.path());
    }
    if (const int error = staged.syncDestinationDirectory()) {
        const std::string parent = staged.destinationDirectory();
        return fail(kFailed, "cannot write " + parent + " to the disk: " + std::strerror(error) +
                                 "; the " + framesText(recording.frames, recording.seconds) + " recorded are in " +
                                 options.out + ", which may be gone after a power cut");
    }
    const std::string clip = options.out + "/" + kFramePattern;
    if (!recording.fault.empty()) {
        return fail(kFailed, recording.fault + "; " + clip + " holds the " +
                                 framesText(recording.frames, recording.seconds) + " before, whole");
    }
    std::printf("%s recorded in %s\n", framesText(recording.frames, recording.seconds).c_str(), clip.c_str());
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    setToolName("camtrack-record");
    Options options;
    if (const ArgumentsOutcome end = parseArguments(argc, argv, options)) {
        return *end;
    }
    return record(options);
}
