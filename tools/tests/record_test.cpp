// Tests of camtrack-record on the stand-in camera: the clip holds the frames as camtrack got them and replays into the frame step's results; every early end leaves a whole clip or nothing.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <regex>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "camera_payload.h"
#include "frame_step.h"
#include "ipl_image_owner.h"
#include "ppm_file.h"
#include "standin_environment.h"
#include "tool_testing.h"
#include "tracking_types.h"

namespace {

// A black frame with a filled white ellipse, and grey noise where a camera
// has it, so that every pixel of the clip matters.
cv::Mat sceneFrame(int i) {
    cv::Mat frame(kCameraHeight, kCameraWidth, CV_8UC3);
    // The seed depends only on i, so a frame built again is the same pixel for pixel, in this run
    // and in the next.
    cv::RNG noise(1000 + i);
    // The upper bound is exclusive: each channel gets 0 to 59, far below the tracker's grey level
    // of 170, so noise is never taken for the light.
    noise.fill(frame, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(60));
    // The ellipse covers about 2765 square pixels (pi x 22 x 40), above the tracker's gate of
    // 1600. It moves and turns with i, from (90, 70) in frame 0 to (250, 166) in frame 8, so a
    // frame recorded twice or out of order shows up. The three channels differ, so swapped colours
    // would too.
    cv::ellipse(frame, cv::Point(90 + 20 * i, 70 + 12 * i), cv::Size(22, 40), 25.0 * i, 0, 360,
                cv::Scalar(250, 240, 230), cv::FILLED);
    // Frames 2, 5, 8 and so on get a second spot of about 452 square pixels, under the 1600 gate.
    if (i % 3 == 2) {
        cv::circle(frame, cv::Point(260, 200), 12, cv::Scalar::all(255), cv::FILLED);  // too small to win
    }
    return frame;
}

// The frame as OpenCV's capture hands it to camtrack: the decoding the
// end-to-end tests hold camtrack's own pictures to.
cv::Mat delivered(const std::string& format, const cv::Mat& frame) {
    // Both formats lose detail on the way, so the expected picture is the decoded one and not the
    // one drawn.
    if (format == "YUYV") return decodeYuyv(yuyvBytes(frame));
    if (format == "MJPG") return decodeJpeg(jpegBytes(frame));
    // BGR24 arrives unchanged. The returned Mat shares its pixels with the argument; nothing is
    // copied.
    return frame;
}

std::string recordedFrame(const std::string& clip, size_t i) {
    char name[32];
    // Six digits from 0, as the recorder names its pictures: frame 12 gives /frame_000012.png. The
    // buffer holds even a 20-digit index: 7 + 20 + 4 characters and the terminator make 32.
    std::snprintf(name, sizeof name, "/frame_%06zu.png", i);
    return clip + name;
}

void removeAll(const std::string& path) {
    // With an error code remove_all does not throw, and a path that does not exist is no error,
    // which is the case after runs that leave nothing.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// The scratch directory's names other than the stand-in's own files.
std::vector<std::string> leftBehind(const ScratchDir& scratch) {
    std::vector<std::string> names;
    for (const std::string& name : scratch.list()) {
        // Any other name counts, so an unfinished working directory beside the clip is caught as
        // well.
        if (name != "frames" && name != "events.txt") {
            names.push_back(name);
        }
    }
    return names;
}

// Each test gets its own scratch directory and settings. camera() writes the frames and adds
// settings that point to them, and record() passes the settings to the tool as environment
// variables, so camera() comes first. A test that makes several runs resets settings_ between
// them, or one case's fault or signal would act in the next.
class Record : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        // camera() writes into this directory, and an ofstream does not create one. A failed
        // ASSERT in SetUp keeps the test body from running.
        ASSERT_EQ(mkdir((scratch_ / "frames").c_str(), 0755), 0);
    }

    // The stand-in camera plays these frames, in the format a camera offers
    // (BGR24 as PPM files, or YUYV or Motion-JPEG bytes).
    void camera(const std::vector<cv::Mat>& frames, const std::string& format = "BGR24") {
        std::ofstream list(scratch_ / "frames/list.txt");
        for (size_t i = 0; i < frames.size(); ++i) {
            const std::string name = "f" + std::to_string(i) + (format == "BGR24" ? ".ppm" : ".raw");
            if (format == "BGR24") {
                ASSERT_TRUE(writePpm(scratch_ / ("frames/" + name), frames[i]));
            } else {
                // The temporary stream is closed at the end of the statement, so the bytes are in
                // the file before any run reads it.
                std::ofstream(scratch_ / ("frames/" + name), std::ios::binary)
                    << (format == "YUYV" ? yuyvBytes(frames[i]) : jpegBytes(frames[i]));
            }
            list << name << "\n";
        }
        // Added, not replaced: a second call within one test needs settings_ cleared first.
        settings_.push_back("STANDIN_CAMERA_FRAMES=" + (scratch_ / "frames/list.txt"));
        settings_.push_back("STANDIN_CAMERA_FORMAT=" + format);
    }

    ProgramRun record(const std::vector<std::string>& args) {
        // No test here starts an X server; the display name only fills the argument.
        std::vector<std::string> environment = standInEnvironment(":0");
        environment.push_back("STANDIN_EVENT_LOG=" + (scratch_ / "events.txt"));
        // The test's own settings follow the common ones.
        environment.insert(environment.end(), settings_.begin(), settings_.end());
        std::vector<std::string> argv = {RECORD_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, environment);
    }

    // The clip holds exactly these frames, pixel for pixel.
    void expectClip(const std::string& clip, const std::vector<cv::Mat>& frames) {
        std::vector<std::string> names;
        for (size_t i = 0; i < frames.size(); ++i) {
            // Cuts the clip's path and the slash after it, leaving frame_000000.png to compare
            // with the directory listing.
            names.push_back(recordedFrame(clip, i).substr(clip.size() + 1));
            // Unchanged keeps the depth and channels stored in the file, so the type check below
            // tests the PNG itself and not a conversion made while reading.
            const cv::Mat got = cv::imread(recordedFrame(clip, i), cv::IMREAD_UNCHANGED);
            // A missing or unreadable picture comes back empty and fails here, before cv::norm,
            // which throws on pictures of different sizes.
            ASSERT_EQ(got.size(), frames[i].size()) << recordedFrame(clip, i);
            ASSERT_EQ(got.type(), CV_8UC3) << recordedFrame(clip, i);
            // The largest difference of any channel of any pixel; 0 means the pictures are
            // identical.
            EXPECT_EQ(cv::norm(got, frames[i], cv::NORM_INF), 0) << recordedFrame(clip, i);
        }
        // Comparing the whole listing also catches a frame too many or a stray file. The clip has
        // to lie in the scratch directory, since its path is cut to a name relative to that.
        EXPECT_EQ(scratch_.list(clip.substr(scratch_.path().size() + 1)), names);
    }

    ScratchDir scratch_;
    std::vector<std::string> settings_;
};

}  // namespace

// The camera has nine frames and eight are asked for, so it is the limit that ends the recording.
// The clip is then replayed, and the replay's table and pictures are held to a FrameStep run here
// on the frames as delivered.
TEST_F(Record, ReplayGivesTheFrameStepsResultsOnTheFramesAsDelivered) {
    std::vector<cv::Mat> scene;
    for (int i = 0; i < 9; ++i) {
        scene.push_back(sceneFrame(i));
    }
    for (const std::string format : {"BGR24", "YUYV", "MJPG"}) {
        SCOPED_TRACE(format);
        settings_.clear();
        camera(scene, format);
        const std::string clip = scratch_ / ("clip-" + format);
        const ProgramRun run = record({clip, "--frames", "8"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // rfind with position 0 asks whether the text starts so. The duration varies from run to
        // run, so the line is checked before and after it.
        EXPECT_EQ(run.out.rfind("8 frames (", 0), 0u) << run.out;
        EXPECT_NE(run.out.find(") recorded in " + clip + "/frame_%06d.png\n"), std::string::npos) << run.out;
        std::vector<cv::Mat> frames;
        for (int i = 0; i < 8; ++i) {
            frames.push_back(delivered(format, scene[i]));
        }
        // An ASSERT inside a helper only leaves the helper; this wrapper ends the test as well.
        ASSERT_NO_FATAL_FAILURE(expectClip(clip, frames));

        const std::string out = scratch_ / ("replayed-" + format);
        const ProgramRun replay = runProgram({REPLAY_BINARY, clip + "/frame_%06d.png", out});
        ASSERT_EQ(replay.status, 0) << replay.err;
        // One picture and one FrameStep per format, fed in frame order as the replay does in its
        // single run. The picture is declared first and so outlives the FrameStep that was given
        // its pointer.
        const IplImageOwner picture(cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3));
        FrameStep frameStep(picture.get());
        const std::vector<std::string> rows = linesOf(fileText(out + "/detections.csv"));
        // A header and one row per frame, which is why frame i is found in row i + 1 below.
        ASSERT_EQ(rows.size(), frames.size() + 1);
        int found = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            const FrameResult step = frameStep.processFrame(frames[i]);
            found += step.detection.found;
            char cx[32];
            // Despite its name this holds the display pixel, the columns x and y: a pixel (400,
            // 200) gives ",400,200,". It is searched for anywhere in the row because centroid and
            // tilt stand before it with lengths that vary.
            std::snprintf(cx, sizeof cx, ",%d,%d,", step.at.x, step.at.y);
            EXPECT_EQ(rows[i + 1].rfind(std::to_string(i) + (step.detection.found ? ",1," : ",0,"), 0), 0u)
                << rows[i + 1];
            if (step.detection.found) {
                EXPECT_NE(rows[i + 1].find(cx), std::string::npos) << rows[i + 1];
            }
            char name[32];
            // The replay pads to five digits, the recorder to six, so recordedFrame does not fit
            // here.
            std::snprintf(name, sizeof name, "/frame_%05zu.png", i);
            const cv::Mat written = cv::imread(out + name, cv::IMREAD_COLOR);
            ASSERT_EQ(written.size(), cv::Size(kDisplayWidth, kDisplayHeight)) << name;
            EXPECT_EQ(cv::norm(written, cv::cvarrToMat(picture.get()), cv::NORM_INF), 0) << name;
        }
        // Without this count the loop would also pass if neither side found anything.
        EXPECT_EQ(found, 8) << "every drawn ellipse is tracked";
    }
}

TEST_F(Record, DamagedCameraFrameIsSaidOnceInTheToolsWords) {
    std::vector<cv::Mat> scene;
    for (int i = 0; i < 6; ++i) {
        scene.push_back(sceneFrame(i));
    }
    camera(scene, "MJPG");
    // Frames 2 and 4 damaged inside their coded data, clear of the markers:
    // libjpeg decodes them and says so on standard error.
    for (const int damaged : {2, 4}) {
        // Encodes the same scene again to get the bytes camera() wrote, then overwrites 64 of them
        // from the middle on.
        std::string bytes = jpegBytes(scene[damaged]);
        for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) {
            bytes[i] = char(0x5a);
        }
        // Opening the file truncates it, so this replaces what camera() wrote under the same name
        // and has to come after it. The list needs no change.
        std::ofstream(scratch_ / ("frames/f" + std::to_string(damaged) + ".raw"), std::ios::binary) << bytes;
    }
    const ProgramRun run = record({scratch_ / "clip", "--frames", "6"});
    ASSERT_EQ(run.status, 0) << run.err;
    // regex_match has to cover all of standard error, so a second line for frame 4 would fail it.
    // Only the decoder's own words in the brackets are left open.
    EXPECT_TRUE(std::regex_match(run.err, std::regex("camtrack-record: frame 2's JPEG data from the camera is "
                                                     "damaged \\([^\n]+\\); it and any such frame after it "
                                                     "are recorded as decoded\n")))
        << run.err;
}

TEST_F(Record, StopRequestEndsItWithTheWholeClip) {
    std::vector<cv::Mat> scene;
    for (int i = 0; i < 12; ++i) {
        scene.push_back(sceneFrame(i));
    }
    camera(scene);
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        size_t frames;  // recorded before the request
    } cases[] = {
        {"Ctrl-C as frame 5 comes", {"STANDIN_CAMERA_SIGNAL=2@5"}, 5},
        {"SIGTERM as frame 5 comes", {"STANDIN_CAMERA_SIGNAL=15@5"}, 5},
        {"SIGHUP as frame 5 comes", {"STANDIN_CAMERA_SIGNAL=1@5"}, 5},
        {"SIGTERM in a camera wait", {"STANDIN_CAMERA_FAULT=stall@3", "STANDIN_CAMERA_SIGNAL=15@wait"}, 3},
    };
    // The camera's settings alone; each case starts again from them, so no signal or fault is
    // carried over.
    const std::vector<std::string> base = settings_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings_ = base;
        settings_.insert(settings_.end(), c.settings.begin(), c.settings.end());
        const std::string clip = scratch_ / "clip";
        // No limit is given and twelve frames are on offer, so only the request can end the run
        // after 5 or 3.
        const ProgramRun run = record({clip});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind(std::to_string(c.frames) + " frames (", 0), 0u) << run.out;
        ASSERT_NO_FATAL_FAILURE(expectClip(clip, std::vector<cv::Mat>(scene.begin(), scene.begin() + c.frames)));
        EXPECT_EQ(leftBehind(scratch_), std::vector<std::string>{"clip"});
        // The next case uses the same name, and an OUT that exists is refused.
        removeAll(clip);
    }
}

TEST_F(Record, SecondsLimitEndsItWithTheWholeClip) {
    std::vector<cv::Mat> scene;
    // Forty frames last well beyond 0.3 seconds at this pace, so the time limit ends the run and
    // not the camera.
    for (int i = 0; i < 40; ++i) {
        scene.push_back(sceneFrame(i % 9));
    }
    camera(scene);
    const std::string clip = scratch_ / "clip";
    const ProgramRun run = record({clip, "--seconds", "0.3"});
    ASSERT_EQ(run.status, 0) << run.err;
    // About 30 frames a second, each taken at most once per 33 ms.
    const size_t frames = scratch_.list("clip").size();
    // 0.3 s at one frame per 33 ms gives about 9, so 10 is the ceiling; the low floor of 2 leaves
    // room for a slow machine.
    EXPECT_GE(frames, 2u);
    EXPECT_LE(frames, 10u);
    EXPECT_EQ(run.out.rfind(std::to_string(frames) + " frames (0.", 0), 0u) << run.out;
    ASSERT_NO_FATAL_FAILURE(expectClip(clip, std::vector<cv::Mat>(scene.begin(), scene.begin() + frames)));
}

TEST_F(Record, TerminalShowsFramesAndSecondsAtLeastOnceASecond) {
    if (runsBehindEmulator() || !pathExists("/usr/bin/script")) {
        GTEST_SKIP() << "needs util-linux's script for a terminal, natively";
    }
    // Ninety frames at about 30 a second last 3 seconds, longer than the 2.2 asked for. The copies
    // share one picture's pixels.
    camera(std::vector<cv::Mat>(90, sceneFrame(0)));
    // script gives the tool a terminal and copies what it writes there.
    const std::string command = std::string(RECORD_BINARY) + " '" + (scratch_ / "clip") + "' --seconds 2.2";
    std::vector<std::string> environment = standInEnvironment(":0");
    environment.insert(environment.end(), settings_.begin(), settings_.end());
    // With -e script returns the command's exit status instead of its own, so the check below is
    // about the recorder. The copy script keeps goes to /dev/null; its standard output is what is
    // read.
    const ProgramRun run = runProgram({"/usr/bin/script", "-qec", command, "/dev/null"}, environment);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::vector<double> shown;
    // Each update begins with a carriage return to overwrite the line before it, so searching for
    // that finds the updates one by one.
    for (size_t at = run.out.find("\rcamtrack-record: "); at != std::string::npos;
         at = run.out.find("\rcamtrack-record: ", at + 1)) {
        long frames = 0;
        double seconds = 0.0;
        ASSERT_EQ(std::sscanf(run.out.c_str() + at, "\rcamtrack-record: %ld frames, %lf s", &frames, &seconds), 2);
        shown.push_back(seconds);
    }
    // Two updates are needed for a gap to measure, and front() needs at least one.
    ASSERT_GE(shown.size(), 2u) << run.out;
    EXPECT_LT(shown.front(), 1.0) << run.out;
    for (size_t i = 1; i < shown.size(); ++i) {
        EXPECT_LE(shown[i] - shown[i - 1], 1.0) << run.out;
    }
    // The terminal turns a newline into carriage return and newline, hence both are looked for.
    EXPECT_NE(run.out.find("\r\n"), std::string::npos) << "the count's line is ended before the summary";
}

TEST_F(Record, CameraThatGoesAwayLeavesTheFramesBeforeOrNothing) {
    std::vector<cv::Mat> scene;
    for (int i = 0; i < 8; ++i) {
        scene.push_back(sceneFrame(i));
    }
    camera(scene);
    const std::vector<std::string> base = settings_;
    const std::string clip = scratch_ / "clip";
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        std::string line;  // standard error, whole
        // Frames the clip must hold; 0 means that not even a directory may remain.
        size_t frames;
    } cases[] = {
        {"unplugged after 6 frames", {"STANDIN_CAMERA_FAULT=enodev@6"},
         "the camera stopped delivering frames; " + clip + "/frame_%06d.png holds the 6 frames (", 6},
        {"at the clip's end", {}, "the camera stopped delivering frames; " + clip + "/frame_%06d.png holds the 8 frames (", 8},
        {"unplugged before the first frame", {"STANDIN_CAMERA_FAULT=enodev@0"},
         "the camera stopped delivering frames; nothing written\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings_ = base;
        settings_.insert(settings_.end(), c.settings.begin(), c.settings.end());
        const ProgramRun run = record({clip});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(linesOf(run.err).size(), 1u) << run.err;
        // Only the start is compared, because the clip's duration follows where the text of a case
        // breaks off.
        EXPECT_EQ(run.err.rfind("camtrack-record: " + c.line, 0), 0u) << run.err;
        if (c.frames > 0) {
            EXPECT_NE(run.err.find(" s) before, whole\n"), std::string::npos) << run.err;
            ASSERT_NO_FATAL_FAILURE(expectClip(clip, std::vector<cv::Mat>(scene.begin(), scene.begin() + c.frames)));
            EXPECT_EQ(leftBehind(scratch_), std::vector<std::string>{"clip"});
        } else {
            EXPECT_EQ(leftBehind(scratch_), std::vector<std::string>{});
        }
        removeAll(clip);
    }
}

// A file-size limit fails the writes as a full disk does, from the frame
// whose picture outgrows it: the first frames are dark and small in PNG,
// the later ones noisy and large.
TEST_F(Record, WriteThatFailsLeavesTheWholeFramesBeforeOrNothing) {
    std::vector<cv::Mat> scene(4, cv::Mat(kCameraHeight, kCameraWidth, CV_8UC3, cv::Scalar::all(0)));
    // Starts at 4, behind the four black frames, so scene[i] is still sceneFrame(i).
    for (int i = 4; i < 10; ++i) {
        scene.push_back(sceneFrame(i));
    }
    camera(scene);
    std::vector<uchar> dark;
    // Measures how small a black frame gets as PNG. Half of that, as the second case's limit, is
    // meant to stop the very first picture.
    ASSERT_TRUE(cv::imencode(".png", scene[0], dark));
    const std::string clip = scratch_ / "clip";
    struct Case {
        const char* what;
        rlim_t limit;  // bytes a file may hold
        std::string line;
        size_t frames;
    } cases[] = {
        {"from frame 4", 20000, "cannot write frame 4: File too large; " + clip + "/frame_%06d.png holds the 4 frames (", 4},
        {"from the first frame", dark.size() / 2, "cannot write frame 0: File too large; nothing written\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ignored signals stay ignored across exec: the writes fail with
        // EFBIG instead of SIGXFSZ ending the tool.
        rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        // A child inherits the limit, so it is set in the test's own process around the run. Only
        // the soft limit is lowered: the hard one stays, so it can be raised again without
        // privileges.
        limited.rlim_cur = c.limit;
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const ProgramRun run = record({clip, "--frames", "9"});
        // Restored before the checks, so that the test program's own writes are not held to the
        // limit.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(linesOf(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("camtrack-record: " + c.line, 0), 0u) << run.err;
        if (c.frames > 0) {
            ASSERT_NO_FATAL_FAILURE(expectClip(clip, std::vector<cv::Mat>(scene.begin(), scene.begin() + c.frames)));
            EXPECT_EQ(leftBehind(scratch_), std::vector<std::string>{"clip"});
        } else {
            EXPECT_EQ(leftBehind(scratch_), std::vector<std::string>{});
        }
        removeAll(clip);
    }
}

TEST_F(Record, ExistingOutIsRefusedBeforeTheCameraOpens) {
    camera({sceneFrame(0), sceneFrame(1)});
    ASSERT_EQ(mkdir((scratch_ / "dir").c_str(), 0755), 0);
    std::ofstream(scratch_ / "file") << "kept\n";
    for (const char* name : {"dir", "file"}) {
        SCOPED_TRACE(name);
        const ProgramRun run = record({scratch_ / name, "--frames", "1"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "camtrack-record: " + (scratch_ / name) + " exists; give the clip a new name\n");
        EXPECT_EQ(fileText(scratch_ / "events.txt"), "") << "the camera was never opened";
    }
    EXPECT_EQ(fileText(scratch_ / "file"), "kept\n");
    // The existing directory must stay empty: refusing it also means writing nothing into it.
    EXPECT_EQ(scratch_.list("dir"), std::vector<std::string>{});
}

TEST_F(Record, ArgumentsAndTheMissingCamera) {
    struct Case {
        // No case calls camera(), so the last one, with valid arguments, gets as far as opening
        // the camera and ends with 1, while the refused arguments end with 2.
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 2, "camtrack-record: expected OUT, the clip's new directory (see --help)\n"},
        {{"a", "b"}, 2, "camtrack-record: expected OUT, the clip's new directory (see --help)\n"},
        {{"a", "--frames", "0"}, 2, "camtrack-record: --frames takes a positive whole number (see --help)\n"},
        {{"a", "--frames", "2.5"}, 2, "camtrack-record: --frames takes a positive whole number (see --help)\n"},
        {{"a", "--seconds"}, 2, "camtrack-record: --seconds takes a positive number (see --help)\n"},
        {{"a", "--frames", "3", "--seconds", "1"}, 2,
         "camtrack-record: give --frames or --seconds, not both (see --help)\n"},
        {{"a", "--fps", "3"}, 2, "camtrack-record: unknown option '--fps' (see --help)\n"},
        {{"", "--frames", "1"}, 2, "camtrack-record: OUT is empty: give the clip's new directory a name (see --help)\n"},
        // No stand-in frames: there is no /dev/video0.
        {{scratch_ / "clip"}, 1, "camtrack-record: cannot open camera 0\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = record(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(leftBehind(scratch_), std::vector<std::string>{});
    const ProgramRun help = record({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: camtrack-record OUT [--frames N | --seconds S]\n", 0), 0u) << help.out;
}

// What a power cut may leave: strace shows each frame, then the clip's
// directory, on the disk before the rename, and the new name after it.
TEST_F(Record, ClipIsOnTheDiskBeforeItTakesItsName) {
    if (runsBehindEmulator() || !pathExists("/usr/bin/strace")) {
        GTEST_SKIP() << "needs strace, natively";
    }
    camera({sceneFrame(0), sceneFrame(1), sceneFrame(2)});
    // LeakSanitizer, in a sanitizer build, cannot run under ptrace.
    std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-qq", "-y", "-e", "trace=fsync,renameat2",
                                     "-o", scratch_ / "trace.txt", "-E", "ASAN_OPTIONS=detect_leaks=0"};
    for (const std::string& setting : standInEnvironment(":0")) {
        if (setting.rfind("PATH=", 0) != 0) {
            argv.insert(argv.end(), {"-E", setting});
        }
    }
    for (const std::string& setting : settings_) {
        argv.insert(argv.end(), {"-E", setting});
    }
    const std::string clip = scratch_ / "clip";
    argv.insert(argv.end(), {RECORD_BINARY, clip, "--frames", "3"});
    const ProgramRun run = runProgram(argv);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> calls;
    // fsync(FD<path>) and renameat2(AT_FDCWD<cwd>, "old", ...), as -y shows them.
    static const std::regex call("(?:[0-9]+ +)?(fsync|renameat2)\\((?:[0-9]+<([^>]*)>|AT_FDCWD<[^>]*>, \"([^\"]*)\").*");
    for (const std::string& line : linesOf(fileText(scratch_ / "trace.txt"))) {
        std::smatch m;
        if (std::regex_match(line, m, call)) {
            // Group 1 is the call. For fsync the path is group 2, taken from the descriptor; for
            // renameat2 it is group 3, the old name. Lines of any other form are skipped.
            calls.push_back(m[1].str() + " " + (m[1] == "renameat2" ? m[3].str() : m[2].str()));
        }
    }
    // Three pictures, their directory, the rename and the parent directory make six; calls[3] is
    // read only once this holds.
    ASSERT_EQ(calls.size(), 6u) << fileText(scratch_ / "trace.txt");
    // The working name's ending is not known beforehand, so it is taken from the fourth call, the
    // directory's fsync, and the other calls must then name the same directory.
    const std::string work = calls[3].substr(std::string("fsync ").size());
    EXPECT_EQ(work.rfind(clip + ".partial-", 0), 0u) << calls[3];
    const std::vector<std::string> expected = {
        "fsync " + work + "/frame_000000.png", "fsync " + work + "/frame_000001.png",
        "fsync " + work + "/frame_000002.png", "fsync " + work,
        "renameat2 " + work, "fsync " + scratch_.path()};
    // Compares the order too: a rename ahead of any picture's fsync fails, since the clip could
    // then bear its final name with pictures not yet on the disk.
    EXPECT_EQ(calls, expected);
}
