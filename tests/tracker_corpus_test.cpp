// Tracking, mapping and drawing over a corpus of drawn frames, against results recorded from Debian's shared OpenCV.
//
// Each frame comes from a fixed seed, so every build draws the same corpus.
// tests/data/tracker_corpus.txt holds, per frame, what tracking, mapping and
// drawing gave with Debian's libopencv 4.6.0+dfsg-12: found, centroid and
// tilt as exact hexadecimal floats, the display pixel and a hash of the
// picture. A build of OpenCV that tracks, maps or draws any frame
// differently fails here. The mapping goes through the homography the
// results were recorded with, not the compiled-in one, so that a new
// calibration leaves them valid.
// To record the file anew (only from a build known to be right), run
//   CAMTRACK_RECORD_CORPUS=FILE camtrack_tests --gtest_filter='TrackerCorpus.*'
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ipl_image_owner.h"
#include "overlay.h"
#include "screen_map.h"
#include "tracker.h"

namespace {

// The homography the results were recorded through: the compiled-in one of
// the time.
const HomographyValues kRecordedMapping = {-4.2548115f,      -0.0855238492f,   1154.7537f,
                                           -0.0967848683f,   -4.60937935f,     920.109547f,
                                           -8.15277557e-05f, -0.000221711137f, 1.0f};

// Raw 32-bit draws: std::mt19937's sequence is fixed by the standard, the
// distributions' are not.
class Draw {
public:
    explicit Draw(uint32_t seed) : engine_(seed) {}
    int in(int low, int high) { return low + static_cast<int>(engine_() % uint32_t(high - low + 1)); }

private:
    std::mt19937 engine_;
};

cv::Mat filled(cv::Size size, int level) {
    return cv::Mat(size, CV_8UC3, cv::Scalar::all(level));
}

// Draws are made one statement at a time: the order in which a call's
// arguments are evaluated differs between compilers and architectures.
cv::Mat& addEllipse(cv::Mat& frame, Draw& draw, int minAxis, int maxAxis) {
    int v[8];
    v[0] = draw.in(0, frame.cols - 1);
    v[1] = draw.in(0, frame.rows - 1);
    v[2] = draw.in(minAxis, maxAxis);
    v[3] = draw.in(minAxis, maxAxis);
    v[4] = draw.in(0, 3599);  // twentieths of a degree
    for (int i = 5; i < 8; ++i) {
        v[i] = draw.in(150, 255);
    }
    cv::ellipse(frame, cv::Point(v[0], v[1]), cv::Size(v[2], v[3]), v[4] / 20.0, 0, 360,
                cv::Scalar(v[5], v[6], v[7]), cv::FILLED);
    return frame;
}

// Every pixel's channels drawn within [low, high]: outlines by the hundred
// where the grey level straddles the threshold.
cv::Mat noise(cv::Size size, Draw& draw, int low, int high) {
    cv::Mat frame(size, CV_8UC3);
    for (int y = 0; y < frame.rows; ++y) {
        uchar* row = frame.ptr(y);
        for (int i = 0; i < frame.cols * 3; ++i) {
            row[i] = static_cast<uchar>(draw.in(low, high));
        }
    }
    return frame;
}

struct Frame {
    std::string what;
    cv::Mat image;
};

std::vector<Frame> drawCorpus() {
    Draw draw(20240611);
    const cv::Size camera(kCameraWidth, kCameraHeight);
    std::vector<Frame> corpus;
    for (int i = 0; i < 200; ++i) {
        cv::Mat frame = filled(camera, draw.in(0, 120));
        corpus.push_back({"ellipse", addEllipse(frame, draw, 5, 120)});
    }
    for (int i = 0; i < 60; ++i) {
        cv::Mat frame = filled(camera, 0);
        addEllipse(frame, draw, 10, 90);
        corpus.push_back({"two ellipses", addEllipse(frame, draw, 10, 90)});
    }
    for (int i = 0; i < 40; ++i) {
        cv::Mat frame = noise(camera, draw, 160, 180);
        corpus.push_back({"noise around the threshold", frame});
    }
    for (int i = 0; i < 40; ++i) {
        cv::Mat frame = noise(camera, draw, 100, 175);
        corpus.push_back({"ellipse in noise", addEllipse(frame, draw, 20, 100)});
    }
    for (int level : {0, 170, 171, 255}) {
        corpus.push_back({"uniform " + std::to_string(level), filled(camera, level)});
    }
    const cv::Size others[] = {{640, 480}, {160, 120}, {321, 241}, {1280, 720}};
    for (const cv::Size size : others) {
        for (int i = 0; i < 10; ++i) {
            cv::Mat frame = filled(size, draw.in(0, 100));
            corpus.push_back({"ellipse at another size", addEllipse(frame, draw, 5, size.height / 2)});
        }
        corpus.push_back({"noise at another size", noise(size, draw, 150, 190)});
        corpus.push_back({"bright at another size", filled(size, 255)});
    }
    return corpus;
}

// FNV-1a over the picture's rows, 64 bits.
uint64_t pictureHash(const IplImage* image) {
    uint64_t hash = 14695981039346656037ull;
    for (int y = 0; y < image->height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(image->imageData + y * image->widthStep);
        for (int x = 0; x < image->width * image->nChannels; ++x) {
            hash = (hash ^ row[x]) * 1099511628211ull;
        }
    }
    return hash;
}

// One line per frame: found cx cy tilt x y hash, the floats in %a notation.
std::string resultLine(const Detection& d, ScreenPoint at, const IplImage* picture) {
    char line[160];
    if (!d.found) {
        std::snprintf(line, sizeof line, "0 - - - - - %016" PRIx64, pictureHash(picture));
    } else {
        std::snprintf(line, sizeof line, "1 %a %a %a %d %d %016" PRIx64, d.centroid.x,
                      d.centroid.y, d.tilt, at.x, at.y, pictureHash(picture));
    }
    return line;
}

std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(TrackerCorpus, ResultsMatchTheRecordedOnes) {
    const std::vector<Frame> corpus = drawCorpus();
    const IplImageOwner picture(cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3));
    drawCheckerboard(picture.get());
    std::vector<std::string> results;
    // One tracker over the whole corpus, as the program runs it, and the
    // frame step's drawing: the last picture stays while nothing is found.
    BlobTracker tracker;
    for (const Frame& frame : corpus) {
        const Detection d = tracker.trackBlob(frame.image);
        ScreenPoint at{0, 0};
        if (d.found) {
            at = cameraToScreenThrough(kRecordedMapping, d.centroid);
            drawOverlay(picture.get(), at, d.tilt);
        }
        results.push_back(resultLine(d, at, picture.get()));
    }

    if (const char* record = std::getenv("CAMTRACK_RECORD_CORPUS")) {
        std::ofstream out(record);
        for (const std::string& line : results) {
            out << line << '\n';
        }
        ASSERT_TRUE(out.good()) << record;
        GTEST_SKIP() << "recorded " << results.size() << " results in " << record;
    }
    const std::vector<std::string> recorded = linesOf(CORPUS_RESULTS);
    ASSERT_EQ(recorded.size(), corpus.size()) << CORPUS_RESULTS << " is not of this corpus";
    int found = 0;
    for (size_t i = 0; i < corpus.size(); ++i) {
        EXPECT_EQ(results[i], recorded[i]) << "frame " << i << " (" << corpus[i].what << ")";
        found += results[i][0] == '1';
    }
    // A corpus that tracks nothing, or everything, would prove little.
    EXPECT_GT(found, 100);
    EXPECT_LT(found, int(corpus.size()) - 50);
}
