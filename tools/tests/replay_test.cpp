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

#include "frame_step.h"
#include "ipl_image_owner.h"
#include "screen_map.h"
#include "tool_testing.h"
#include "tracking_types.h"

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

// Standard error without the progress lines a run over a second prints
// (under the sanitizers or an emulator, say), which are the tool's own too.
std::string withoutProgress(const std::string& err) {
    static const std::regex progress("camtrack-replay: [0-9]+( of [0-9]+)? frames, [0-9]+ frames/s");
    std::string rest;
    for (const std::string& line : linesOf(err)) {
        if (!std::regex_match(line, progress)) {
            rest += line + "\n";
        }
    }
    return rest;
}

bool onDisplay(ScreenPoint at) {
    return at.x >= 0 && at.x < kDisplayWidth && at.y >= 0 && at.y < kDisplayHeight;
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

// Files of other formats, as much of them as a reader decides by, built
// byte by byte: RIFF chunks are little-endian, QuickTime boxes big-endian.
std::string littleEndian(uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>(value >> (8 * i) & 0xff);
    }
    return bytes;
}

std::string riffChunk(const std::string& id, const std::string& payload) {
    return id + littleEndian(static_cast<uint32_t>(payload.size())) + payload +
           (payload.size() % 2 == 1 ? std::string(1, '\0') : "");
}

struct AviStream {
    const char* type;         // vids, auds
    std::string handler;      // the stream header's codec
    std::string compression;  // the video format's codec
};

// An AVI file's headers for the streams, then an empty frame list and index.
std::string aviFile(const std::vector<AviStream>& streams) {
    std::string main = littleEndian(33333) + littleEndian(0) + littleEndian(0) +
                       littleEndian(0x10) /* AVIF_HASINDEX */ + littleEndian(1) + littleEndian(0) +
                       littleEndian(static_cast<uint32_t>(streams.size())) + littleEndian(0) +
                       littleEndian(kCameraWidth) + littleEndian(kCameraHeight) + std::string(16, '\0');
    std::string headers = riffChunk("avih", main);
    for (const AviStream& stream : streams) {
        const std::string format = littleEndian(40) + littleEndian(kCameraWidth) +
                                   littleEndian(kCameraHeight) + std::string("\1\0\30\0", 4) +
                                   stream.compression + std::string(20, '\0');
        headers += riffChunk("LIST", "strl" + riffChunk("strh", stream.type + stream.handler +
                                                                    std::string(48, '\0')) +
                                         riffChunk("strf", format));
    }
    return riffChunk("RIFF", "AVI " + riffChunk("LIST", "hdrl" + headers) +
                                 riffChunk("LIST", "movi" + riffChunk("00dc", "")) + riffChunk("idx1", ""));
}

std::string bigEndian(uint32_t value) {
    std::string bytes;
    for (int i = 3; i >= 0; --i) {
        bytes += static_cast<char>(value >> (8 * i) & 0xff);
    }
    return bytes;
}

std::string box(const std::string& type, const std::string& payload) {
    return bigEndian(static_cast<uint32_t>(8 + payload.size())) + type + payload;
}

std::string track(const std::string& handler, const std::string& format) {
    const std::string handlerBox = box("hdlr", std::string(8, '\0') + handler + std::string(13, '\0'));
    const std::string descriptions =
        box("stsd", std::string(4, '\0') + bigEndian(1) + box(format, std::string(78, '\0')));
    return box("trak", box("mdia", handlerBox + box("minf", box("stbl", descriptions))));
}

// A sound track before the video, as some recorders write them.
std::string quickTimeFile(const std::string& brand, const std::string& videoFormat) {
    return box("ftyp", brand + bigEndian(0) + brand) +
           box("moov", track("soun", "mp4a") + track("vide", videoFormat)) + box("mdat", "");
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
    // The clip as a Motion-JPEG AVI file, by OpenCV's own writer.
    void writeAvi(const std::string& path) {
        cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                               cv::Size(kCameraWidth, kCameraHeight));
        ASSERT_TRUE(writer.isOpened());
        for (const cv::Mat& frame : clip_) {
            writer.write(frame);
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
    EXPECT_EQ(rows[0], "frame,found,cx,cy,tilt,x,y,offscreen");
    int detections = 0;
    int offScreen = 0;
    for (size_t i = 0; i < clip_.size(); ++i) {
        const FrameResult step = frameStep.processFrame(clip_[i]);
        const Detection& d = step.detection;
        const std::vector<std::string> f = fieldsOf(rows[i + 1]);
        ASSERT_EQ(f.size(), 8u) << rows[i + 1];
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
            EXPECT_EQ(f[7], onDisplay(step.at) ? "0" : "1") << "frame " << i;
            offScreen += !onDisplay(step.at);
        } else {
            EXPECT_EQ(rows[i + 1], std::to_string(i) + ",0,,,,,,");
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
        ASSERT_EQ(f.size(), 8u) << rows[k.frame + 1];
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
        EXPECT_EQ(f[7], onDisplay(at) ? "0" : "1") << "frame " << k.frame;
    }
    const cv::Mat first = cv::imread(scratch_ / "out/frame_00000.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.at<cv::Vec3b>(0, 0), cv::Vec3b::all(0)) << "the checkerboard's black corner";
    EXPECT_EQ(first.at<cv::Vec3b>(0, 64), cv::Vec3b::all(255)) << "the checkerboard's next square";
    EXPECT_EQ(scratch_.list("out").size(), clip_.size() + 1) << "pictures and the CSV only";
    EXPECT_TRUE(std::regex_match(
        run.out, std::regex("8 frames, 5 detections, " + std::to_string(offScreen) +
                            " off the screen, frame step median [0-9]+\\.[0-9]{3} ms, "
                            "99th percentile [0-9]+\\.[0-9]{3} ms\n")))
        << run.out;
    EXPECT_EQ(withoutProgress(run.err), "") << "only the tool's own lines, and none here";
}

TEST_F(Replay, MotionJpegAviGivesTheDetectionsOfItsDecodedFrames) {
    // The one video format the program's OpenCV reads, with its own codec.
    const std::string avi = scratch_ / "clip.avi";
    ASSERT_NO_FATAL_FAILURE(writeAvi(avi));
    const ProgramRun run = replay({"--no-images", avi, scratch_ / "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("8 frames, 5 detections, ", 0), 0u) << run.out;
    EXPECT_EQ(withoutProgress(run.err), "");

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
        const FrameResult step = frameStep.processFrame(frame);
        const Detection& d = step.detection;
        const std::vector<std::string> f = fieldsOf(rows[i + 1]);
        ASSERT_EQ(f.size(), 8u) << rows[i + 1];
        EXPECT_EQ(f[1], d.found ? "1" : "0") << "frame " << i;
        if (d.found) {
            EXPECT_EQ(std::strtof(f[2].c_str(), nullptr), d.centroid.x) << "frame " << i;
            EXPECT_EQ(std::strtof(f[3].c_str(), nullptr), d.centroid.y) << "frame " << i;
            EXPECT_EQ(std::strtof(f[4].c_str(), nullptr), d.tilt) << "frame " << i;
            EXPECT_EQ(f[7], onDisplay(step.at) ? "0" : "1") << "frame " << i;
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
    ASSERT_EQ(symlink("nowhere", (scratch_ / "dangling").c_str()), 0);
    const std::string out = scratch_ / "out";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--frames=3", input(), out}, 2, "unknown option '--frames=3'"},
        {{input()}, 2, "expected INPUT and OUTDIR"},
        {{input(), out, out}, 2, "expected INPUT and OUTDIR"},
        {{input(), scratch_ / "full"}, 1, "exists and is not empty"},
        {{input(), scratch_ / "notes.txt"}, 1, "exists and is not a directory"},
        {{input(), scratch_ / "notes.txt/out"}, 1, "Not a directory"},
        {{input(), scratch_ / "missing/out"}, 1, "cannot create a directory beside"},
        {{input(), scratch_ / "dangling"}, 1, "dangling: is a symbolic link; give the directory itself or a new name"},
        {{input(), ""}, 2, "OUTDIR is empty: give the results a directory (see --help)"},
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

TEST_F(Replay, UnreadableInputIsNamedWithWhatTheToolReadsAndTheConversion) {
    const std::string dir = scratch_.path();
    std::ofstream(dir + "/empty.avi");
    std::string noise;
    for (int i = 0; i < 4096; ++i) {
        noise += static_cast<char>((i * 197 + 61) % 251);
    }
    std::ofstream(dir + "/noise.avi", std::ios::binary) << noise;
    std::ofstream(dir + "/h264.avi", std::ios::binary) << aviFile({{"vids", "H264", "H264"}});
    // A stream header without its codec, the format naming it.
    std::ofstream(dir + "/xvid.avi", std::ios::binary)
        << aviFile({{"vids", std::string(4, '\0'), "FMP4"}});
    std::ofstream(dir + "/sound.avi", std::ios::binary)
        << aviFile({{"vids", "MJPG", "MJPG"}, {"auds", std::string(4, '\0'), std::string(4, '\0')}});
    std::ofstream(dir + "/phone.mp4", std::ios::binary) << quickTimeFile("isom", "avc1");
    std::ofstream(dir + "/camera.mov", std::ios::binary) << quickTimeFile("qt  ", "jpeg");
    // A track whose 64-bit size wraps round to 16 bytes before itself.
    std::ofstream(dir + "/wrapped.mp4", std::ios::binary)
        << box("ftyp", "isom" + bigEndian(0) + "isom") +
               box("moov", box("free", std::string(8, '\0')) + bigEndian(1) + "trak" + bigEndian(0xffffffffu) +
                               bigEndian(0xfffffff0u));
    // Motion-JPEG cut short among its frames, before the index, and OpenCV's
    // parser, which says so in its own words on standard error, kept quiet.
    ASSERT_NO_FATAL_FAILURE(writeAvi(dir + "/cut.avi"));
    const std::string avi = fileText(dir + "/cut.avi");
    ASSERT_GT(avi.find("idx1"), avi.find("movi"));
    ASSERT_EQ(truncate((dir + "/cut.avi").c_str(), static_cast<off_t>(avi.find("idx1")) - 100), 0);
    ASSERT_TRUE(cv::imwrite(dir + "/photo.png", blank()));
    ASSERT_EQ(mkdir((dir + "/late").c_str(), 0755), 0);
    ASSERT_TRUE(cv::imwrite(dir + "/late/frame_005.png", blank()));
    std::ofstream(dir + "/late/frame_006.png") << "not a picture\n";
    ASSERT_EQ(mkdir((dir + "/notes").c_str(), 0755), 0);
    std::ofstream(dir + "/notes/frame_000.png") << "not a picture\n";
    // FIFOs, which OpenCV's readers would open and wait on forever.
    ASSERT_EQ(mkfifo((dir + "/pipe.avi").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir + "/piped").c_str(), 0755), 0);
    ASSERT_TRUE(cv::imwrite(dir + "/piped/frame_000.png", blank()));
    ASSERT_EQ(mkfifo((dir + "/piped/frame_001.png").c_str(), 0644), 0);

    const auto reads = [](const std::string& command) {
        return "camtrack-replay: it reads Motion-JPEG AVI files and image sequences (PNG, JPEG or PPM) "
               "such as clip/frame_%03d.png; convert the clip, at camtrack's 320x240, with:\n"
               "  ffmpeg -i " + command + " -an -vf scale=320:240 -c:v mjpeg -q:v 2 ";
    };
    struct Case {
        std::string input;
        std::string says;  // after "cannot replay INPUT: "
        std::string convertedTo;  // empty: no conversion offered
    } cases[] = {
        {dir + "/nothing.mp4", "no such file", ""},
        {dir + "/empty.avi", "an empty file", ""},
        {dir + "/pipe.avi", "not a regular file", ""},
        {dir + "/piped/frame_%03d.png", dir + "/piped/frame_001.png is not a regular file", ""},
        {dir + "/late", "a directory; give one file, or the pictures in it as an image sequence "
                        "such as " + dir + "/late/frame_%03d.png", ""},
        {dir + "/noise.avi", "neither a video file nor a picture of a format known here (it starts "
                             "with the bytes 3d 07 cc 96 60 2a ef b9)", dir + "/noise-mjpeg.avi"},
        {dir + "/h264.avi", "an AVI file whose video is H.264 (FourCC H264), not Motion-JPEG",
         dir + "/h264-mjpeg.avi"},
        {dir + "/xvid.avi", "an AVI file whose video is MPEG-4 Part 2 (FourCC FMP4), not Motion-JPEG",
         dir + "/xvid-mjpeg.avi"},
        {dir + "/sound.avi", "a Motion-JPEG AVI file with 2 streams, such as sound beside its video, "
                             "where the reader takes a video stream alone", dir + "/sound-mjpeg.avi"},
        {dir + "/cut.avi", "a Motion-JPEG AVI file cut short: it ends among its frames, before the "
                           "index (idx1) the reader needs", dir + "/cut-mjpeg.avi"},
        {dir + "/phone.mp4", "an MP4 file whose video is H.264 (FourCC avc1), not Motion-JPEG",
         dir + "/phone.avi"},
        {dir + "/camera.mov", "a QuickTime file whose video is Motion-JPEG (FourCC jpeg), but not in "
                              "an AVI file", dir + "/camera.avi"},
        {dir + "/wrapped.mp4", "an MP4 file without a video track", dir + "/wrapped.avi"},
        {dir + "/photo.png", "a single PNG picture without a number in its name, which an image "
                             "sequence's file names need (frame_000.png, frame_001.png, ...)",
         dir + "/photo.avi"},
        {dir + "/clip/take_%03d.png", "no file is named so (" + dir + "/clip/take_000.png, " + dir +
                                          "/clip/take_001.png, ...)", ""},
        {dir + "/late/frame_%03d.png", "its first file is " + dir + "/late/frame_005.png, but a "
                                       "sequence starts at " + dir + "/late/frame_000.png or " +
                                       dir + "/late/frame_001.png", ""},
        {dir + "/notes/frame_%03d.png", "its first file, " + dir + "/notes/frame_000.png, is neither a "
                                        "video file nor a picture of a format known here (it starts "
                                        "with the bytes 6e 6f 74 20 61 20 70 69)", dir + "/notes/frame.avi"},
    };
    const std::vector<std::string> before = scratch_.list();
    for (const Case& c : cases) {
        const ProgramRun run = replay({c.input, scratch_ / "out"});
        EXPECT_EQ(run.status, 1) << c.input;
        EXPECT_EQ(run.out, "") << c.input;
        const std::string refusal = "camtrack-replay: cannot replay " + c.input + ": " + c.says + "\n";
        EXPECT_EQ(run.err, c.convertedTo.empty() ? refusal : refusal + reads(c.input) + c.convertedTo + "\n");
        EXPECT_EQ(scratch_.list(), before) << c.input << ": something was left behind";
    }
}

TEST_F(Replay, ConversionCommandQuotesWhatTheShellWouldSplit) {
    const std::string input = scratch_ / "my clip's.mp4";
    std::ofstream(input, std::ios::binary) << quickTimeFile("isom", "avc1");
    const ProgramRun run = replay({input, scratch_ / "out"});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), 3u) << run.err;
    const std::string quoted = "'" + scratch_.path() + "/my clip'\\''s";
    EXPECT_EQ(lines[2], "  ffmpeg -i " + quoted + ".mp4' -an -vf scale=320:240 -c:v mjpeg -q:v 2 " +
                            quoted + ".avi'");
}

TEST_F(Replay, SequenceWithAGapFailsNamingTheMissingFileAndWritesNothing) {
    // Frame 3 of 8 gone: the reader would stop after three, and four would go unread.
    ASSERT_EQ(std::remove(framePath("clip", 3).c_str()), 0);
    const std::vector<std::string> before = scratch_.list();
    // The same sequence named by a pattern or by its first file, as the reader takes both.
    for (const std::string& input : {input(), framePath("clip", 0)}) {
        const ProgramRun run = replay({input, scratch_ / "out"});
        EXPECT_EQ(run.status, 1) << input;
        EXPECT_EQ(run.out, "") << input;
        EXPECT_EQ(run.err, "camtrack-replay: cannot replay " + input + ": " + framePath("clip", 3) +
                               " is missing, and 4 numbered files follow it, up to " +
                               framePath("clip", 7) +
                               "; a sequence is replayed only whole: number its files without a gap\n");
        EXPECT_EQ(scratch_.list(), before) << input << ": something was left behind";
    }
}

TEST_F(Replay, FramesOfAnotherSizeAreReplayedWithCamtracksWarningOnce) {
    ASSERT_EQ(mkdir((scratch_ / "large").c_str(), 0755), 0);
    for (size_t i = 0; i < 3; ++i) {
        const cv::Mat frame = withEllipse(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)), {320, 240},
                                          {30, 60}, 0);
        ASSERT_TRUE(cv::imwrite(framePath("large", i), frame));
    }
    const ProgramRun run = replay({"--no-images", scratch_ / "large/frame_%03d.png", scratch_ / "out"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(withoutProgress(run.err), "camtrack-replay: the camera delivers 640x480 frames instead of "
                                        "320x240; the marker positions assume 320x240\n");
    // The middle of 640x480 is no middle to the mapping: it takes (320, 240)
    // where it takes that corner of a 320x240 frame, off the screen.
    const ScreenPoint at = cameraToScreen({320, 240});
    const std::string offScreen = onDisplay(at) ? "0" : "3";
    EXPECT_EQ(run.out.rfind("3 frames, 3 detections, " + offScreen + " off the screen, ", 0), 0u)
        << run.out;
    const std::vector<std::string> rows = linesOf(fileText(scratch_ / "out/detections.csv"));
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> f = fieldsOf(rows[i]);
        ASSERT_EQ(f.size(), 8u) << rows[i];
        EXPECT_NEAR(std::atoi(f[5].c_str()), at.x, 2) << rows[i];
        EXPECT_EQ(f[7], onDisplay(at) ? "0" : "1") << rows[i];
    }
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
    ASSERT_NO_FATAL_FAILURE(writeAvi(video));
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

TEST_F(Replay, AviCutShortInsideItsIndexFailsBeforeReplaying) {
    const std::string whole = scratch_ / "whole.avi";
    ASSERT_NO_FATAL_FAILURE(writeAvi(whole));
    // The reader opens such a file and replays part of the clip (6 frames
    // of this one) with nothing said.
    const std::string bytes = fileText(whole);
    const size_t index = bytes.rfind("idx1");
    ASSERT_NE(index, std::string::npos);
    const std::string cut = scratch_ / "cut.avi";
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, index + 8 + 5 * 16 + 7);  // 16-byte entries
    const std::vector<std::string> before = scratch_.list();
    const ProgramRun run = replay({cut, scratch_ / "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "camtrack-replay: cannot replay " + cut +
                           ": the file is cut short inside its index (idx1), which holds 5 of its 8 entries; "
                           "a clip is replayed only whole\n");
    EXPECT_EQ(scratch_.list(), before) << "something was left behind";
}

TEST_F(Replay, HelpShowsTheUsage) {
    const ProgramRun run = replay({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: camtrack-replay [--no-images] INPUT OUTDIR\n", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
}

namespace {

uint32_t crc32Of(const std::string& bytes) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int bit = 0; bit < 8; ++bit) {
            crc = crc >> 1 ^ (0xedb88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

std::string pngChunk(const std::string& type, const std::string& payload) {
    return bigEndian(static_cast<uint32_t>(payload.size())) + type + payload + bigEndian(crc32Of(type + payload));
}

// Stored deflate blocks in a zlib stream: what PNG needs, without a compressor.
std::string zlibStored(const std::string& data) {
    std::string out = "\x78\x01";
    for (size_t at = 0; at == 0 || at < data.size(); at += 65535) {
        const size_t n = std::min<size_t>(65535, data.size() - at);
        out += static_cast<char>(at + n >= data.size() ? 1 : 0);
        out += {static_cast<char>(n & 0xff), static_cast<char>(n >> 8), static_cast<char>(~n & 0xff),
                static_cast<char>((~n >> 8) & 0xff)};
        out += data.substr(at, n);
    }
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return out + bigEndian(b << 16 | a);
}

// A PNG file of any colour type and depth: value(x, y, channel) gives each
// sample (0 to 255, scaled to 16 bits where asked).
std::string pngFile(int width, int height, int colourType, int depth, int (*value)(int, int, int)) {
    const int channels = colourType == 0 ? 1 : colourType == 2 ? 3 : colourType == 4 ? 2 : 4;
    std::string rows;
    for (int y = 0; y < height; ++y) {
        rows += '\0';  // no filter
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int v = value(x, y, c);
                if (depth == 16) {
                    rows += static_cast<char>(v);  // v * 257: both bytes alike
                }
                rows += static_cast<char>(v);
            }
        }
    }
    const std::string header = bigEndian(width) + bigEndian(height) +
                               std::string{static_cast<char>(depth), static_cast<char>(colourType), 0, 0, 0};
    return "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", header) + pngChunk("IDAT", zlibStored(rows)) +
           pngChunk("IEND", "");
}

// A lit square on black, its alpha (the last channel where there is one) opaque.
int litSquare(int x, int y, int channel) {
    (void)channel;
    return x >= 90 && x <= 150 && y >= 70 && y <= 130 ? 255 : 0;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Where the nth (from 0) frame chunk of an AVI file starts.
size_t aviChunkAt(const std::string& avi, int n) {
    size_t at = avi.find("movi");
    for (int chunk = 0; chunk <= n && at != std::string::npos; ++chunk) {
        at = avi.find("00dc", at + 4);
    }
    return at;
}

// Sets a JPEG's first frame header (SOF0, as OpenCV writes it) at or after at.
void declareJpegSize(std::string& bytes, size_t at, uint32_t width, uint32_t height) {
    const size_t header = bytes.find("\xff\xc0", at);
    ASSERT_NE(header, std::string::npos);
    bytes.replace(header + 5, 4, bigEndian(height << 16 | width));
}

}  // namespace

TEST_F(Replay, DamagedFrameFailsTheRunSayingWhyAndWritesNothing) {
    const std::string dir = scratch_.path();
    ASSERT_NO_FATAL_FAILURE(writeAvi(dir + "/clip.avi"));
    const std::string avi = fileText(dir + "/clip.avi");
    ASSERT_NE(aviChunkAt(avi, 3), std::string::npos);
    // The fourth chunk claims 80 MB in a file of a few kB.
    std::string claims = avi;
    claims.replace(aviChunkAt(avi, 3) + 4, 4, littleEndian(80000000));
    writeBytes(dir + "/claims.avi", claims);
    std::string empty = avi;
    empty.replace(aviChunkAt(avi, 3) + 4, 4, littleEndian(0));
    writeBytes(dir + "/empty.avi", empty);
    // The fourth frame's JPEG declares a size past what OpenCV itself takes,
    // and one within it that would take gigabytes.
    for (const uint32_t side : {40000u, 30000u}) {
        std::string large = avi;
        ASSERT_NO_FATAL_FAILURE(declareJpegSize(large, aviChunkAt(avi, 3), side, side));
        writeBytes(dir + "/large" + std::to_string(side) + ".avi", large);
    }
    // Sequences whose third file declares more than a frame may hold.
    const std::string lit = pngFile(kCameraWidth, kCameraHeight, 2, 8, litSquare);
    std::string png = lit;
    png.replace(8, 25, pngChunk("IHDR", bigEndian(16384) + bigEndian(16384) + std::string("\x08\x02\0\0\0", 5)));
    std::vector<uchar> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", blank(), jpeg));
    std::string wide(jpeg.begin(), jpeg.end());
    ASSERT_NO_FATAL_FAILURE(declareJpegSize(wide, 0, 3841, 2160));
    std::string shortComment = wide;
    shortComment.insert(2, std::string("\xff\xfe\x00\x01", 4));  // libjpeg skips just its length
    std::string stuffed = wide;
    stuffed.insert(2, std::string("\xff\x00\xff\xff", 4));  // 0xff 0x00 is no marker, and has no length
    const struct {
        const char* name;
        std::string bytes;
    } thirdFiles[] = {{"png", png}, {"ppm", "P6\n# big\n100000 100000\n255\n" + std::string(64, '\0')},
                      // OpenCV's reader ends a number at any other byte.
                      {"ppmx", "P6\n#\n77777\xb7" "7777w777\n255\n" + std::string(64, '\0')},
                      {"jpg", wide}, {"jpgc", shortComment}, {"jpgs", stuffed}, {"nul", ""}};
    for (const auto& third : thirdFiles) {
        ASSERT_EQ(mkdir((dir + "/" + third.name).c_str(), 0755), 0);
        for (int i = 0; i < 4; ++i) {
            writeBytes(dir + "/" + third.name + "/frame_00" + std::to_string(i) + ".png", i == 2 ? third.bytes : lit);
        }
    }
    const std::string tooMany = " pixels, more than the 3840x2160 (8294400) a frame may hold";
    struct Case {
        std::string input;
        std::string says;  // after "INPUT: "
    } cases[] = {
        {dir + "/claims.avi", "frame 3 cannot be read: its chunk of 80000000 bytes runs past the end of the file"},
        {dir + "/empty.avi", "frame 3 cannot be read: its chunk is empty"},
        {dir + "/large40000.avi", "frame 3 cannot be read: it declares 40000x40000" + tooMany},
        {dir + "/large30000.avi", "frame 3 cannot be read: it declares 30000x30000" + tooMany},
        {dir + "/png/frame_%03d.png", "frame 2 cannot be read: it declares 16384x16384" + tooMany},
        {dir + "/ppm/frame_%03d.png", "frame 2 cannot be read: it declares 100000x100000" + tooMany},
        {dir + "/ppmx/frame_%03d.png", "frame 2 cannot be read: it declares 77777x7777" + tooMany},
        {dir + "/jpg/frame_%03d.png", "frame 2 cannot be read: it declares 3841x2160" + tooMany},
        {dir + "/jpgc/frame_%03d.png", "frame 2 cannot be read: it declares 3841x2160" + tooMany},
        {dir + "/jpgs/frame_%03d.png", "frame 2 cannot be read: it declares 3841x2160" + tooMany},
        {dir + "/nul/frame_%03d.png", "frame 2 cannot be read: " + dir + "/nul/frame_002.png is an empty file"},
    };
    const std::vector<std::string> before = scratch_.list();
    for (const Case& c : cases) {
        const ProgramRun run = replay({c.input, scratch_ / "out"});
        EXPECT_EQ(run.status, 1) << c.input;
        EXPECT_EQ(run.out, "") << c.input;
        EXPECT_EQ(withoutProgress(run.err), "camtrack-replay: " + c.input + ": " + c.says + "; nothing written\n");
        EXPECT_EQ(scratch_.list(), before) << c.input << ": something was left behind";
    }
}

TEST_F(Replay, ClipDeclaringMorePixelsThanAFrameMayHoldIsRefusedAtOnce) {
    const std::string dir = scratch_.path();
    // A first file that declares 16384x16384 (805 MB decoded), its first rows given.
    const std::string data(4 * (1 + 16384 * 3), '\0');
    ASSERT_EQ(mkdir((dir + "/huge").c_str(), 0755), 0);
    writeBytes(dir + "/huge/frame_000.png",
               "\x89PNG\r\n\x1a\n" +
                   pngChunk("IHDR", bigEndian(16384) + bigEndian(16384) + std::string("\x08\x02\0\0\0", 5)) +
                   pngChunk("IDAT", zlibStored(data)) + pngChunk("IEND", ""));
    ASSERT_NO_FATAL_FAILURE(writeAvi(dir + "/clip.avi"));
    std::string avi = fileText(dir + "/clip.avi");
    const size_t main = avi.find("avih");
    ASSERT_NE(main, std::string::npos);
    avi.replace(main + 8 + 32, 8, littleEndian(40000) + littleEndian(40000));
    writeBytes(dir + "/large.avi", avi);
    const std::string tooMany = " pixels, more than the 3840x2160 (8294400) a frame may hold";
    struct Case {
        std::string input;
        std::string says;
        std::string convertedTo;
    } cases[] = {
        {dir + "/huge/frame_%03d.png",
         "its first file, " + dir + "/huge/frame_000.png, declares 16384x16384" + tooMany, dir + "/huge/frame.avi"},
        {dir + "/large.avi", "a Motion-JPEG AVI file whose header declares 40000x40000" + tooMany,
         dir + "/large-mjpeg.avi"},
    };
    const std::vector<std::string> before = scratch_.list();
    for (const Case& c : cases) {
        const ProgramRun run = replay({c.input, scratch_ / "out"});
        EXPECT_EQ(run.status, 1) << c.input;
        const std::vector<std::string> lines = linesOf(run.err);
        ASSERT_EQ(lines.size(), 3u) << run.err;
        EXPECT_EQ(lines[0], "camtrack-replay: cannot replay " + c.input + ": " + c.says);
        EXPECT_EQ(lines[2], "  ffmpeg -i " + c.input + " -an -vf scale=320:240 -c:v mjpeg -q:v 2 " + c.convertedTo);
        EXPECT_EQ(scratch_.list(), before) << c.input << ": something was left behind";
    }
    // The largest frame that may be: replayed.
    ASSERT_EQ(mkdir((dir + "/uhd").c_str(), 0755), 0);
    ASSERT_TRUE(cv::imwrite(dir + "/uhd/frame_000.png", cv::Mat(2160, 3840, CV_8UC3, cv::Scalar::all(0))));
    const ProgramRun run = replay({"--no-images", dir + "/uhd/frame_%03d.png", scratch_ / "out"});
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(Replay, FramesOfOtherKindsAreTrackedAsEightBitColourSayingSoOnce) {
    const std::string dir = scratch_.path();
    struct Case {
        const char* name;
        int colourType;  // PNG's: 0 grey, 2 colour, 4 grey and alpha, 6 colour and alpha
        int depth;
        std::string says;  // empty: nothing to say
    } cases[] = {
        {"colour", 2, 8, ""},
        {"grey", 0, 8, "an 8-bit grey"},
        {"grey-alpha", 4, 8, "an 8-bit grey with alpha"},
        {"rgba", 6, 8, "an 8-bit colour with alpha"},
        {"colour16", 2, 16, "a 16-bit colour"},
        {"grey16", 0, 16, "a 16-bit grey"},
    };
    std::string colourRows;
    for (const Case& c : cases) {
        ASSERT_EQ(mkdir((dir + "/" + c.name).c_str(), 0755), 0);
        for (int i = 0; i < 3; ++i) {
            writeBytes(dir + "/" + c.name + "/frame_00" + std::to_string(i) + ".png",
                       pngFile(kCameraWidth, kCameraHeight, c.colourType, c.depth, litSquare));
        }
        const ProgramRun run = replay({"--no-images", dir + "/" + c.name + "/frame_%03d.png", dir + "/out-" + c.name});
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(withoutProgress(run.err),
                  c.says.empty() ? "" : "camtrack-replay: frame 0 is " + c.says + " picture, not the 8-bit colour camtrack "
                                        "tracks; it and any such frame after it are replayed converted to 8-bit colour\n")
            << c.name;
        const std::vector<std::string> rows = linesOf(fileText(dir + "/out-" + c.name + "/detections.csv"));
        ASSERT_EQ(rows.size(), 4u) << c.name;
        EXPECT_EQ(rows[1].rfind("0,1,120,100,", 0), 0u) << c.name << ": " << rows[1];
        colourRows = colourRows.empty() ? rows[1] + rows[2] + rows[3] : colourRows;
        EXPECT_EQ(rows[1] + rows[2] + rows[3], colourRows) << c.name;
    }
}

TEST_F(Replay, DecodersOwnLinesAreSaidInTheToolsWords) {
    const std::string dir = scratch_.path();
    const std::string lit = pngFile(kCameraWidth, kCameraHeight, 2, 8, litSquare);
    std::string crc = lit;
    crc[crc.find("IEND") - 5] ^= 0x55;  // IDAT's checksum
    std::vector<uchar> encoded;
    ASSERT_TRUE(cv::imencode(".jpg", withEllipse(blank(), {160, 120}, {25, 60}, 0), encoded));
    const std::string jpeg(encoded.begin(), encoded.end());
    // A restart marker amid the coded data: the decoder fills the rest in.
    std::string marker = jpeg;
    marker.replace(jpeg.size() / 2, 2, "\xff\xd3");
    const struct {
        const char* name;
        std::vector<std::string> files;
    } clips[] = {{"crc", {lit, crc, lit}}, {"marker", {jpeg, marker, jpeg, marker}}};
    for (const auto& clip : clips) {
        ASSERT_EQ(mkdir((dir + "/" + clip.name).c_str(), 0755), 0);
        for (size_t i = 0; i < clip.files.size(); ++i) {
            writeBytes(dir + "/" + clip.name + "/frame_00" + std::to_string(i) + ".png", clip.files[i]);
        }
    }
    // A frame the decoder gives nothing of fails the run with what it said;
    // one it decodes replays, said once.
    const std::string crcInput = dir + "/crc/frame_%03d.png";
    ProgramRun run = replay({crcInput, dir + "/out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(withoutProgress(run.err), "camtrack-replay: frame 1's PNG data is damaged (IDAT: CRC error)\n"
                                        "camtrack-replay: " + crcInput +
                                            " announces 3 frames, but frame 1 cannot be read; nothing written\n");
    run = replay({"--no-images", dir + "/marker/frame_%03d.png", dir + "/out"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(withoutProgress(run.err), "camtrack-replay: frame 1's JPEG data is damaged (Corrupt JPEG data: "
                                        "premature end of data segment); it and any such frame after it are "
                                        "replayed as decoded\n");
    EXPECT_EQ(run.out.rfind("4 frames, ", 0), 0u) << run.out;
}

TEST_F(Replay, StopSignalEndsTheRunWritingNothing) {
    if (runsBehindEmulator() || !pathExists("/usr/bin/timeout")) {
        GTEST_SKIP() << "needs coreutils' timeout to send the signal, natively";
    }
    // Long enough to be mid-run when the signal comes: some seconds of pictures.
    ASSERT_EQ(mkdir((scratch_ / "long").c_str(), 0755), 0);
    std::vector<uchar> png;
    ASSERT_TRUE(cv::imencode(".png", clip_[1], png));
    for (int i = 0; i < 2000; ++i) {
        writeBytes(scratch_ / ("long/frame_" + std::to_string(1000 + i) + ".png"), std::string(png.begin(), png.end()));
    }
    const std::vector<std::string> before = scratch_.list();
    for (const char* signal : {"HUP", "INT", "TERM"}) {
        const ProgramRun run = runProgram({"/usr/bin/timeout", "--preserve-status", "-s", signal, "0.5", REPLAY_BINARY,
                                           scratch_ / "long/frame_1000.png", scratch_ / "out"});
        EXPECT_EQ(run.status, 130) << signal << ": " << run.err;
        const std::vector<std::string> lines = linesOf(run.err);
        ASSERT_FALSE(lines.empty()) << signal;
        EXPECT_EQ(lines.back(), "camtrack-replay: interrupted; nothing written") << signal;
        EXPECT_EQ(scratch_.list(), before) << signal << ": something was left behind";
    }
}
