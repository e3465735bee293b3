// Tests that the tracker finds exactly what the plain library calls find, on busy and quiet frames alike.
#include "tracker.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "plain_tracking.h"

namespace {

// Compares bit for bit, one tracker for the whole corpus as in the capture
// loop; returns how many frames had a detection.
int expectSameAsPlainCalls(const std::vector<std::pair<std::string, cv::Mat>>& corpus) {
    BlobTracker tracker;
    int found = 0;
    for (const auto& [what, frame] : corpus) {
        const Detection expected = plainTrack(frame);
        const Detection d = tracker.trackBlob(frame);
        EXPECT_EQ(d.found, expected.found) << what;
        if (d.found && expected.found) {
            EXPECT_EQ(d.centroid.x, expected.centroid.x) << what;
            EXPECT_EQ(d.centroid.y, expected.centroid.y) << what;
            EXPECT_EQ(d.tilt, expected.tilt) << what;
        }
        found += expected.found;
    }
    return found;
}

// Grey noise around a level, the same in all channels or independent per channel.
cv::Mat noiseFrame(cv::Size size, double level, double sigma, bool perChannel, cv::RNG& rng) {
    cv::Mat frame(size, CV_8UC3);
    if (perChannel) {
        rng.fill(frame, cv::RNG::NORMAL, cv::Scalar::all(level), cv::Scalar::all(sigma));
    } else {
        cv::Mat grey(size, CV_8UC1);
        rng.fill(grey, cv::RNG::NORMAL, level, sigma);
        cv::cvtColor(grey, frame, cv::COLOR_GRAY2BGR);
    }
    return frame;
}

// Random bright and dark shapes over the frame: ellipses, rings, pairs of
// equal squares (ties), dark holes with noise islands inside them, shapes
// cut by the frame's edges.
void drawShapes(cv::Mat& frame, int count, cv::RNG& rng) {
    const cv::Scalar colours[] = {cv::Scalar::all(255), cv::Scalar::all(190),
                                  cv::Scalar::all(172), cv::Scalar::all(0)};
    const int w = frame.cols, h = frame.rows;
    for (int k = 0; k < count; ++k) {
        const cv::Scalar colour = colours[rng.uniform(0, 4)];
        const cv::Point at(rng.uniform(-w / 8, w + w / 8), rng.uniform(-h / 8, h + h / 8));
        const int size = rng.uniform(3, std::max(4, std::min(w, h) / 2));
        switch (rng.uniform(0, 5)) {
        case 0:
            cv::ellipse(frame, at, cv::Size(size, rng.uniform(2, size + 2)), rng.uniform(0.0, 180.0),
                        0, 360, colour, cv::FILLED);
            break;
        case 1:
            cv::circle(frame, at, size, colour, rng.uniform(1, 5));
            break;
        case 2: {
            const cv::Point other(rng.uniform(0, w), rng.uniform(0, h));
            cv::rectangle(frame, cv::Rect(at, cv::Size(size, size)), colour, cv::FILLED);
            cv::rectangle(frame, cv::Rect(other, cv::Size(size, size)), colour, cv::FILLED);
            break;
        }
        case 3: {
            // A bright disc with a dark hole whose inside is noise again.
            cv::circle(frame, at, size, cv::Scalar::all(255), cv::FILLED);
            cv::circle(frame, at, size * 2 / 3, cv::Scalar::all(0), cv::FILLED);
            const cv::Rect inner = cv::Rect(at.x - size / 3, at.y - size / 3, size * 2 / 3 + 1,
                                            size * 2 / 3 + 1) &
                                   cv::Rect(0, 0, w, h);
            if (inner.area() > 0) {
                cv::Mat islands = frame(inner);
                rng.fill(islands, cv::RNG::NORMAL, cv::Scalar::all(170), cv::Scalar::all(4));
            }
            break;
        }
        default:
            cv::rectangle(frame, cv::Rect(at, cv::Size(rng.uniform(1, w), rng.uniform(1, 4))), colour,
                          cv::FILLED);
            break;
        }
    }
}

cv::Mat patternFrame(cv::Size size, bool (*bright)(int x, int y)) {
    cv::Mat frame(size, CV_8UC3, cv::Scalar::all(40));
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            if (bright(x, y)) {
                frame.at<cv::Vec3b>(y, x) = cv::Vec3b::all(255);
            }
        }
    }
    return frame;
}

}  // namespace

TEST(TrackerEquivalence, NoiseAroundTheThresholdFindsWhatThePlainCallsFind) {
    // A lit wall or a sheet of paper near grey 170 turns sensor noise into
    // thousands of specks; the tracker must still pick the same outline.
    cv::RNG rng(20261222);
    std::vector<std::pair<std::string, cv::Mat>> corpus;
    for (double sigma : {1.0, 2.0, 4.0, 8.0, 16.0, 40.0}) {
        for (double level : {164.0, 168.0, 170.0, 171.0, 174.0}) {
            for (int shapes : {0, 1, 3, 6}) {
                cv::Mat frame = noiseFrame(cv::Size(kCameraWidth, kCameraHeight), level, sigma,
                                           shapes % 2 == 1, rng);
                drawShapes(frame, shapes, rng);
                corpus.emplace_back("sigma " + std::to_string(sigma) + " level " +
                                        std::to_string(level) + " shapes " + std::to_string(shapes),
                                    frame);
            }
        }
    }
    const int found = expectSameAsPlainCalls(corpus);
    EXPECT_GT(found, 0) << "the corpus holds no detection to compare";
    EXPECT_LT(found, int(corpus.size())) << "the corpus holds no frame without one";
}

TEST(TrackerEquivalence, PatternsAndFuzzSeedsFindWhatThePlainCallsFind) {
    const cv::Size camera(kCameraWidth, kCameraHeight);
    std::vector<std::pair<std::string, cv::Mat>> corpus = {
        {"pixel checkerboard", patternFrame(camera, [](int x, int y) { return (x + y) % 2 == 0; })},
        {"isolated pixels", patternFrame(camera, [](int x, int y) { return x % 2 == 0 && y % 2 == 0; })},
        {"comb", patternFrame(cv::Size(96, 72), [](int x, int y) { return y < 20 || x % 3 == (y & 1); })},
        {"ragged band", patternFrame(camera, [](int x, int y) { return y < 20 || x % 3 == (y & 1); })},
        {"dark holes in a bright frame",
         patternFrame(camera, [](int x, int y) { return x % 3 != 1 || y % 3 != 1; })},
        {"stripes every third column",
         patternFrame(camera, [](int x, int) { return x % 3 == 0; })},
        {"dim at threshold", cv::Mat(60, 80, CV_8UC3, cv::Scalar::all(170))},
        {"one pixel", cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(255))},
        {"whole frame bright", cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(255))},
    };
    // The checkerboard and the holes with a blob over them, and a ring and a
    // tilted ellipse alone, as in the fuzz seeds.
    cv::Mat board = corpus[0].second.clone();
    cv::ellipse(board, cv::Point(160, 120), cv::Size(64, 24), 30, 0, 360, cv::Scalar::all(255),
                cv::FILLED);
    corpus.emplace_back("checkerboard with a blob", board);
    cv::Mat holes = corpus[4].second.clone();
    cv::circle(holes, cv::Point(100, 90), 40, cv::Scalar::all(0), cv::FILLED);
    corpus.emplace_back("a dark disc among holes", holes);
    // Equal squares in the quiet half of a busy frame: a tie the outline
    // list's order decides, and a square alone inside a ring's hole.
    cv::Mat tie = patternFrame(camera, [](int x, int y) { return y < 100 && (x + y) % 2 == 0; });
    cv::rectangle(tie, cv::Rect(20, 130, 50, 50), cv::Scalar::all(255), cv::FILLED);
    cv::rectangle(tie, cv::Rect(200, 170, 50, 50), cv::Scalar::all(255), cv::FILLED);
    corpus.emplace_back("equal squares beside a busy band", tie);
    cv::Mat islandInRing = tie.clone();
    cv::circle(islandInRing, cv::Point(225, 195), 40, cv::Scalar::all(255), 4);
    corpus.emplace_back("a square inside a ring beside a busy band", islandInRing);
    cv::Mat ring(90, 120, CV_8UC3, cv::Scalar::all(40));
    cv::circle(ring, cv::Point(60, 45), 31, cv::Scalar::all(255), 3);
    corpus.emplace_back("ring", ring);
    cv::Mat ellipse(camera, CV_8UC3, cv::Scalar::all(40));
    cv::ellipse(ellipse, cv::Point(160, 120), cv::Size(64, 24), 30, 0, 360, cv::Scalar::all(255),
                cv::FILLED);
    corpus.emplace_back("tilted ellipse", ellipse);
    // The largest frame, as in the fuzz seeds: one-pixel stripes all the way down.
    corpus.emplace_back("1920x1080 stripes", patternFrame(cv::Size(1920, 1080), [](int x, int) {
                            return x % 3 == 0;
                        }));
    const int found = expectSameAsPlainCalls(corpus);
    EXPECT_GT(found, 0);
}

TEST(TrackerEquivalence, FramesOfOtherSizesFindWhatThePlainCallsFind) {
    // Wider, smaller and odd frames, and strips one pixel thin, between
    // frames of the working size so the working images are reused too.
    cv::RNG rng(13);
    const cv::Size sizes[] = {{640, 480}, {160, 120}, {kCameraWidth, kCameraHeight}, {317, 233},
                              {41, 43},   {1, 240},   {320, 1},   {2, 500},   {700, 3},
                              {9, 7},     {kCameraWidth, kCameraHeight}};
    std::vector<std::pair<std::string, cv::Mat>> corpus;
    for (const cv::Size& size : sizes) {
        for (double sigma : {2.0, 8.0}) {
            for (int shapes : {0, 2, 5}) {
                cv::Mat frame = noiseFrame(size, 170, sigma, shapes == 2, rng);
                drawShapes(frame, shapes, rng);
                corpus.emplace_back(std::to_string(size.width) + "x" + std::to_string(size.height) +
                                        " sigma " + std::to_string(sigma) + " shapes " +
                                        std::to_string(shapes),
                                    frame);
            }
        }
    }
    const int found = expectSameAsPlainCalls(corpus);
    EXPECT_GT(found, 0);
}
