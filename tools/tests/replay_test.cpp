// Tests of camtrack-replay: a drawn clip replays into the frame step's own pictures and detections; bad runs leave nothing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "common.h"
#include "frame_step.h"
#include "screen_map.h"
#include "tool_testing.h"

namespace {

cv::Mat blank() {
    return cv::Mat(kCameraHeight, kCameraWidth, CV_8UC3, cv::Scalar::all(0));
}

cv::Mat withEllipse(cv::Mat frame, cv::Point centre, cv::Size axes, double angle) {
    cv::ellipse(frame, centre, axes, angle, 0, 360, cv::Scalar::all(255), cv::FILLED);
    return frame;
}

// Nothing at first (the checkerboard stays), blobs at several places and
// angles, nothing again (the last picture stays), a spot too small to count,
// one blob mapped above the display, and a big blob beside a small one.
std::vector<cv::Mat> drawClip() {
    return {blank(),
            withEllipse(blank(), {160, 120}, {25, 60}, 0),
            withEllipse(blank(), {100, 100}, {20, 50}, 30),
            blank(),
            withEllipse(blank(), {250, 180}, {30, 45}, 90),
            withEllipse(blank(), {60, 60}, {10, 10}, 0),
            withEllipse(blank(), {120, 200}, {25, 35}, 135),
            withEllipse(withEllipse(blank(), {80, 80}, {15, 15}, 0), {220, 150}, {40, 28}, 60)};
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
        fields.push_back(line.substr(start, comma - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

class Replay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        clip_ = drawClip();
        ASSERT_NO_FATAL_FAILURE(writeClip("clip"));
        std::ofstream(scratch_ / "notes.txt") << "not a clip\n";
    }

    // The clip as dir/frame_000.png, dir/frame_001.png, ...
    void writeClip(const std::string& dir) {
        ASSERT_EQ(mkdir((scratch_ / dir).c_str(), 0755), 0);
        for (size_t i = 0; i < clip_.size(); ++i) {
            ASSERT_TRUE(cv::imwrite(framePath(dir, i), clip_[i]));
        }
    }
    std::string framePath(const std::string& dir, size_t i) const {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%03zu.png", i);
        return scratch_ / (dir + name);
    }

    ProgramRun replay(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {REPLAY_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    }
    std::string input() const { return scratch_ / "clip/frame_%03d.png"; }

    ScratchDir scratch_;
    std::vector<cv::Mat> clip_;
};

}  // namespace

TEST_F(Replay, ClipGivesTheFrameStepsPicturesAndDetections) {
    ASSERT_EQ(mkdir((scratch_ / "out").c_str(), 0755), 0) << "an empty OUTDIR is taken";
    const ProgramRun run = replay({input(), scratch_ / "out"});
    ASSERT_EQ(run.status, 0) << run.err;

    // The same frames through the frame step in this process.
    const IplImageOwner picture(cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3));
    FrameStep frameStep(picture.get());
    const std::vector<std::string> rows = linesOf(fileText(scratch_ / "out/detections.csv"));
    ASSERT_EQ(rows.size(), clip_.size() + 1);
    EXPECT_EQ(rows[0], "frame,found,cx,cy,tilt,x,y");
    int detections = 0;
    for (size_t i = 0; i < clip_.size(); ++i) {
        const FrameResult step = frameStep.processFrame(clip_[i]);
        const Detection& d = step.detection;
        const std::vector<std::string> f = fieldsOf(rows[i + 1]);
        ASSERT_EQ(f.size(), 7u) << rows[i + 1];
        EXPECT_EQ(f[0], std::to_string(i));
        EXPECT_EQ(f[1], d.found ? "1" : "0") << "frame " << i;
        if (d.found) {
            ++detections;
            // Every float is written so that it reads back exactly.
            EXPECT_EQ(std::strtof(f[2].c_str(), nullptr), d.centroid.x) << "frame " << i;
            EXPECT_EQ(std::strtof(f[3].c_str(), nullptr), d.centroid.y) << "frame " << i;
            EXPECT_EQ(std::strtof(f[4].c_str(), nullptr), d.tilt) << "frame " << i;
            EXPECT_EQ(f[5], std::to_string(step.at.x)) << "frame " << i;
            EXPECT_EQ(f[6], std::to_string(step.at.y)) << "frame " << i;
        } else {
            EXPECT_EQ(rows[i + 1], std::to_string(i) + ",0,,,,,");
        }
        char name[48];
        std::snprintf(name, sizeof name, "out/frame_%05zu.png", i);
        const cv::Mat written = cv::imread(scratch_ / name, cv::IMREAD_COLOR);
        ASSERT_EQ(written.size(), cv::Size(kDisplayWidth, kDisplayHeight)) << name;
        EXPECT_EQ(cv::norm(written, cv::cvarrToMat(picture.get()), cv::NORM_INF), 0)
            << name << " differs from the frame step's picture";
    }
    EXPECT_EQ(detections, 5) << "the clip was drawn with five countable blobs";

    // Known without the frame step: where the mapping puts the drawn centres
    // and the grey each drawn angle gives. A drawn outline's centroid lies
    // within a fraction of a camera pixel of its centre, some 4 display
    // pixels a camera pixel here, so the CSV may differ by a pixel or two;
    // the disc of radius 50 covers the mapped centre all the same.
    const cv::Vec3b green(0, 255, 0);
    struct Known {
        size_t frame;
        CameraPoint centre;
        cv::Point background;
        int grey;
    } known[] = {
        {1, {160, 120}, {0, 0}, 0},    // upright: tilt 0
        {2, {100, 100}, {0, 0}, 85},   // 30 degrees: tilt 1/3
        {4, {250, 180}, {853, 0}, 255},  // lying: tilt 1
        {6, {120, 200}, {0, 479}, 128},  // 135 degrees: tilt 1/2; mapped above the display
    };
    for (const Known& k : known) {
        const ScreenPoint at = cameraToScreen(k.centre);
        const cv::Point mapped(at.x, at.y);
        const std::vector<std::string> f = fieldsOf(rows[k.frame + 1]);
        ASSERT_EQ(f.size(), 7u) << rows[k.frame + 1];
        EXPECT_NEAR(std::atoi(f[5].c_str()), mapped.x, 2) << "frame " << k.frame;
        EXPECT_NEAR(std::atoi(f[6].c_str()), mapped.y, 2) << "frame " << k.frame;
        char name[48];
        std::snprintf(name, sizeof name, "out/frame_%05zu.png", k.frame);
        const cv::Mat written = cv::imread(scratch_ / name, cv::IMREAD_COLOR);
        ASSERT_FALSE(written.empty()) << name;
        // Above the top edge, the disc's lower part; off the display, nothing.
        const cv::Point marker(mapped.x, std::max(mapped.y, 0));
        if (mapped.y > -50 && cv::Rect(0, 0, written.cols, written.rows).contains(marker)) {
            EXPECT_EQ(written.at<cv::Vec3b>(marker), green) << name << " at " << marker;
        }
        EXPECT_EQ(written.at<cv::Vec3b>(k.background), cv::Vec3b::all(k.grey)) << name;
    }
    const cv::Mat first = cv::imread(scratch_ / "out/frame_00000.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.at<cv::Vec3b>(0, 0), cv::Vec3b::all(0)) << "the checkerboard's black corner";
    EXPECT_EQ(first.at<cv::Vec3b>(0, 64), cv::Vec3b::all(255)) << "the checkerboard's next square";
    EXPECT_EQ(scratch_.list("out").size(), clip_.size() + 1) << "pictures and the CSV only";
    EXPECT_TRUE(std::regex_match(
        run.out, std::regex("8 frames, 5 detections, frame step median [0-9]+\\.[0-9]{3} ms, "
                            "99th percentile [0-9]+\\.[0-9]{3} ms\n")))
        << run.out;
}

TEST_F(Replay, MotionJpegAviGivesTheDetectionsOfItsDecodedFrames) {
    // The one video format the program's OpenCV reads, with its own codec.
    const std::string avi = scratch_ / "clip.avi";
    {
        cv::VideoWriter writer(avi, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                               30, cv::Size(kCameraWidth, kCameraHeight));
        ASSERT_TRUE(writer.isOpened());
        for (const cv::Mat& frame : clip_) {
            writer.write(frame);
        }
    }
    const ProgramRun run = replay({"--no-images", avi, scratch_ / "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("8 frames, 5 detections, ", 0), 0u) << run.out;

    // JPEG is lossy: the reference is the same file decoded here.
    cv::VideoCapture decoded(avi, cv::CAP_OPENCV_MJPEG);
    ASSERT_TRUE(decoded.isOpened());
    IplImage* picture = cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3);
    FrameStep frameStep(picture);
    const std::vector<std::string> rows = linesOf(fileText(scratch_ / "out/detections.csv"));
    ASSERT_EQ(rows.size(), clip_.size() + 1);
    cv::Mat frame;
    for (size_t i = 0; i < clip_.size(); ++i) {
        ASSERT_TRUE(decoded.read(frame)) << "frame " << i;
        const Detection d = frameStep.processFrame(frame).detection;
        const std::vector<std::string> f = fieldsOf(rows[i + 1]);
        ASSERT_EQ(f.size(), 7u) << rows[i + 1];
        EXPECT_EQ(f[1], d.found ? "1" : "0") << "frame " << i;
        if (d.found) {
            EXPECT_EQ(std::strtof(f[2].c_str(), nullptr), d.centroid.x) << "frame " << i;
            EXPECT_EQ(std::strtof(f[3].c_str(), nullptr), d.centroid.y) << "frame " << i;
            EXPECT_EQ(std::strtof(f[4].c_str(), nullptr), d.tilt) << "frame " << i;
        }
    }
    cvReleaseImage(&picture);
}

TEST_F(Replay, NoImagesWritesOnlyTheDetections) {
    const ProgramRun run = replay({"--no-images", input(), scratch_ / "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(scratch_.list("out"), std::vector<std::string>{"detections.csv"});
    EXPECT_EQ(linesOf(fileText(scratch_ / "out/detections.csv")).size(), clip_.size() + 1);
    EXPECT_EQ(scratch_.list(), (std::vector<std::string>{"clip", "notes.txt", "out"}))
        << "the work directory must be gone";
}

TEST_F(Replay, BadRunsSayOneLineAndWriteNothing) {
    ASSERT_EQ(mkdir((scratch_ / "full").c_str(), 0755), 0);
    std::ofstream(scratch_ / "full/old.csv") << "1\n";
    const std::string out = scratch_ / "out";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--frames=3", input(), out}, 2, "unknown option '--frames=3'"},
        {{input()}, 2, "expected INPUT and OUTDIR"},
        {{input(), out, out}, 2, "expected INPUT and OUTDIR"},
        {{scratch_ / "clip/take_%03d.png", out}, 1, "cannot open"},
        {{scratch_ / "notes.txt", out}, 1, "cannot open"},
        {{input(), scratch_ / "full"}, 1, "exists and is not empty"},
        {{input(), scratch_ / "notes.txt"}, 1, "exists and is not a directory"},
        {{input(), scratch_ / "notes.txt/out"}, 1, "Not a directory"},
        {{input(), scratch_ / "missing/out"}, 1, "cannot create a directory beside"},
    };
    const std::vector<std::string> before = scratch_.list();
    for (const Case& c : cases) {
        const ProgramRun run = replay(c.args);
        const std::string what = c.args.back();
        EXPECT_EQ(run.status, c.status) << what;
        EXPECT_EQ(run.out, "") << what;
        const std::vector<std::string> lines = linesOf(run.err);
        ASSERT_EQ(lines.size(), 1u) << what << ":\n" << run.err;
        EXPECT_EQ(lines[0].rfind("camtrack-replay: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        EXPECT_EQ(scratch_.list(), before) << what << ": something was left behind";
    }
    EXPECT_EQ(scratch_.list("full"), std::vector<std::string>{"old.csv"});
}

TEST_F(Replay, FrameUnreadableBeforeTheAnnouncedEndFailsAndWritesNothing) {
    // A file that is no picture, and the last one cut short.
    ASSERT_NO_FATAL_FAILURE(writeClip("garbled"));
    std::ofstream(framePath("garbled", 1), std::ios::trunc) << "not a picture\n";
    ASSERT_NO_FATAL_FAILURE(writeClip("cut"));
    const std::string last = framePath("cut", clip_.size() - 1);
    ASSERT_EQ(truncate(last.c_str(), 100), 0);
    struct Case {
        std::string input;
        std::string says;
    } cases[] = {
        {scratch_ / "garbled/frame_%03d.png", "announces 8 frames, but frame 1 cannot be read"},
        {scratch_ / "cut/frame_%03d.png", "announces 8 frames, but frame 7 cannot be read"},
    };
    const std::vector<std::string> before = scratch_.list();
    for (const Case& c : cases) {
        const ProgramRun run = replay({c.input, scratch_ / "out"});
        EXPECT_EQ(run.status, 1) << c.input;
        EXPECT_EQ(run.out, "") << c.input;
        // After any progress lines, should the run take over a second.
        const std::vector<std::string> lines = linesOf(run.err);
        ASSERT_FALSE(lines.empty()) << c.input;
        EXPECT_EQ(lines.back(), "camtrack-replay: " + c.input + " " + c.says + "; nothing written");
        EXPECT_EQ(scratch_.list(), before) << c.input << ": something was left behind";
    }
}

TEST_F(Replay, VideoFrameUnreadableBeforeItsFrameCountFailsAndWritesNothing) {
    const std::string video = scratch_ / "clip.avi";
    {
        cv::VideoWriter writer(video, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                               cv::Size(kCameraWidth, kCameraHeight));
        if (!writer.isOpened()) {
            GTEST_SKIP() << "this OpenCV writes no MJPEG AVI";
        }
        for (const cv::Mat& frame : clip_) {
            writer << frame;
        }
    }
    // The fourth frame's coded data wiped, its chunk and the file's index
    // left whole: the header still counts eight frames. (A file cut short
    // loses its index, and the Motion-JPEG reader does not open it at all.)
    std::string bytes = fileText(video);
    size_t at = bytes.find("movi");
    for (int chunk = 0; chunk < 4 && at != std::string::npos; ++chunk) {
        at = bytes.find("00dc", at + 4);
    }
    ASSERT_NE(at, std::string::npos) << "no fourth frame chunk in the AVI";
    std::fill_n(bytes.begin() + static_cast<long>(at) + 8, 64, '\0');  // past the chunk's id and size
    std::ofstream(video, std::ios::binary | std::ios::trunc) << bytes;
    const std::vector<std::string> before = scratch_.list();
    const ProgramRun run = replay({video, scratch_ / "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = linesOf(run.err);  // any progress lines first
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "camtrack-replay: " + video +
                                " announces 8 frames, but frame 3 cannot be read; nothing written");
    EXPECT_EQ(scratch_.list(), before) << "something was left behind";
}

TEST_F(Replay, HelpShowsTheUsage) {
    const ProgramRun run = replay({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: camtrack-replay [--no-images] INPUT OUTDIR\n", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
}
