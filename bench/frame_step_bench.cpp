// Per-frame cost of tracking, drawing and presenting, on clean, noisy and worst-case frames, against peer detectors.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_frames.h"
#include "display.h"
#include "frame_step.h"
#include "median_reporter.h"
#include "plain_tracking.h"
#include "screen_map.h"
#include "tracker.h"
#include "tracking_types.h"

namespace {

constexpr double kFrameBudget = 0.033;  // seconds: the loop's pause between frames
constexpr int kDefaultThreads = -1;  // cv::setNumThreads: the library's own choice

// Bytes the frame step must touch at least once: the colour frame, the grey
// and binary images, and the whole display image it fills.
constexpr size_t kFrameBytes = size_t(kCameraWidth) * kCameraHeight * 3;
constexpr size_t kWorkingImageBytes = size_t(kCameraWidth) * kCameraHeight;
constexpr size_t kDisplayBytes = size_t(kDisplayWidth) * kDisplayHeight * 3;
constexpr size_t kFrameStepBytes = kFrameBytes + 2 * kWorkingImageBytes + kDisplayBytes;

const char* const kTrack = "trackBlob";
const char* const kFrameStep = "processFrame";
const char* const kPresent = "presentDisplay";
const char* const kBound = "memcpy/frame step bytes";
const char* const kScreenBound = "memcpy/display bytes";
const char* const kBlobDetector = "peer/SimpleBlobDetector";
const char* const kComponents = "peer/connectedComponentsWithStats+moments";
const char* const kIsolated = "worst/isolated pixels";
const char* const kRagged = "worst/ragged outline";
const char* const kCheckerboard = "worst/pixel checkerboard";
const char* const kDefaultSuffix = "/default threads";
const char* const kOneThreadSuffix = "/one thread";
// Beside a scene's frame step: the same step with the plain library calls
// (the tracker before small regions were kept out of the outline search).
const char* const kPlainSuffix = "/plain calls";
// Beside a noisy scene: the library calls the frame step cannot do without,
// on the winning outline alone.
const char* const kWinnerSuffix = "/winner's calls alone";
const char* const kNoise2 = "noise sigma 2";
const char* const kNoise4 = "noise sigma 4";
const char* const kNoise8 = "noise sigma 8";
const char* const kNoise2Marker = "noise sigma 2 + marker";

// The frame step runs the library on one thread, as main sets it.
void programThreads() {
    cv::setNumThreads(0);
}

// An image like the display's to draw into, without opening a display.
struct DisplayImage {
    IplImage* image = cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3);
    DisplayImage() = default;
    DisplayImage(const DisplayImage&) = delete;
    DisplayImage& operator=(const DisplayImage&) = delete;
    ~DisplayImage() { cvReleaseImage(&image); }
};

void runTrackBlob(benchmark::State& state) {
    programThreads();
    const cv::Mat frame = bench::tiltedEllipseFrame();
    BlobTracker tracker;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tracker.trackBlob(frame));
    }
}

void runFrameStep(benchmark::State& state, const cv::Mat& frame) {
    programThreads();
    DisplayImage display;
    FrameStep frameStep(display.image);
    for (auto _ : state) {
        frameStep.processFrame(frame);
        benchmark::ClobberMemory();
    }
}

// The frame step as plain calls (PlainTracker: grey conversion, threshold,
// outline search over the whole binary image, the largest outline above the
// gate, its moments and ellipse), then the same drawing.
void runPlainFrameStep(benchmark::State& state, const cv::Mat& frame) {
    programThreads();
    DisplayImage display;
    PlainTracker tracker;
    for (auto _ : state) {
        const Detection detection = tracker.track(frame);
        if (detection.found) {
            drawOverlay(display.image, cameraToScreen(detection.centroid), detection.tilt);
        }
        benchmark::ClobberMemory();
    }
}

// The outline search, areas, moments and ellipse fit on an image holding
// only the plain calls' winning region, holes filled: what the frame step
// must still do once everything else is kept out of the outline search.
void runWinnerCalls(benchmark::State& state, const cv::Mat& frame) {
    programThreads();
    PlainTracker plain;
    plain.track(frame);
    double bestArea = 0.0;
    size_t bestIndex = 0;
    for (size_t i = 0; i < plain.contours.size(); ++i) {
        const double area = cv::contourArea(plain.contours[i], false);
        if (area > bestArea) {
            bestArea = area;
            bestIndex = i;
        }
    }
    cv::Mat winner = cv::Mat::zeros(frame.size(), CV_8UC1);
    if (bestArea > kMinBlobArea) {
        cv::drawContours(winner, plain.contours, int(bestIndex), cv::Scalar(255), cv::FILLED);
    }
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(winner, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    if (contours.size() != 1 || contours[0] != plain.contours[bestIndex]) {
        state.SkipWithError("the winning region alone does not give the same outline");
        return;
    }
    for (auto _ : state) {
        cv::findContours(winner, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
        benchmark::DoNotOptimize(cv::contourArea(contours[0], false));
        benchmark::DoNotOptimize(cv::moments(contours[0], false));
        benchmark::DoNotOptimize(cv::fitEllipse(contours[0]));
    }
}

// SDL's dummy driver keeps a software screen, so the blit is a plain copy as
// on the board's framebuffer. It reports no current size until a mode is set,
// so one is set here before the display checks the size.
void runPresentDisplay(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    if (SDL_SetVideoMode(kDisplayWidth, kDisplayHeight, 24, 0) == nullptr) {
        SDL_Quit();
        state.SkipWithError("no 854x480 mode on the dummy driver");
        return;
    }
    {
        Display display;
        if (display.opening() != DisplayOpening::kOpened) {
            state.SkipWithError("no 854x480 display on the dummy driver");
        } else {
            for (auto _ : state) {
                display.present();
            }
        }
    }  // before SDL_Quit, which takes its screen
    SDL_Quit();
}

void runMemcpy(benchmark::State& state, size_t bytes) {
    std::vector<unsigned char> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
}

// OpenCV's own blob detector set up for the same job: one threshold at the
// tracker's, bright blobs, area above its gate, no shape filters.
// blobs: how many it must find on the frame, or -1 for any number.
void runBlobDetector(benchmark::State& state, int threads, const cv::Mat& frame, int blobsToFind) {
    cv::setNumThreads(threads);
    cv::SimpleBlobDetector::Params params;
    params.minThreshold = float(kBrightThreshold);
    params.maxThreshold = float(kBrightThreshold) + 1;
    params.thresholdStep = 10;
    params.minRepeatability = 1;
    params.filterByColor = true;
    params.blobColor = 255;
    params.filterByArea = true;
    params.minArea = float(kMinBlobArea);
    params.maxArea = float(kCameraWidth) * kCameraHeight + 1;
    params.filterByCircularity = false;
    params.filterByInertia = false;
    params.filterByConvexity = false;
    const cv::Ptr<cv::SimpleBlobDetector> detector = cv::SimpleBlobDetector::create(params);
    std::vector<cv::KeyPoint> blobs;
    for (auto _ : state) {
        detector->detect(frame, blobs);
        benchmark::DoNotOptimize(blobs.data());
    }
    if (blobsToFind >= 0 && blobs.size() != size_t(blobsToFind)) {
        state.SkipWithError("SimpleBlobDetector did not find the one blob");
    }
    cv::setNumThreads(kDefaultThreads);
}

// The largest 8-connected bright component, its centroid and orientation
// from the moments of its pixels.
struct ComponentsPeer {
    cv::Mat grey, binary, labels, stats, centroids, mask;

    Detection track(const cv::Mat& frame) {
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        cv::threshold(grey, binary, kBrightThreshold, 255, cv::THRESH_BINARY);
        const int count = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8,
                                                           CV_32S);
        int best = 0;
        int bestArea = int(kMinBlobArea);
        for (int label = 1; label < count; ++label) {
            if (stats.at<int>(label, cv::CC_STAT_AREA) > bestArea) {
                best = label;
                bestArea = stats.at<int>(label, cv::CC_STAT_AREA);
            }
        }
        Detection detection;
        if (best == 0) {
            return detection;
        }
        const cv::Rect box(stats.at<int>(best, cv::CC_STAT_LEFT), stats.at<int>(best, cv::CC_STAT_TOP),
                           stats.at<int>(best, cv::CC_STAT_WIDTH),
                           stats.at<int>(best, cv::CC_STAT_HEIGHT));
        cv::compare(labels(box), best, mask, cv::CMP_EQ);
        const cv::Moments m = cv::moments(mask, true);
        const double angle = 0.5 * std::atan2(2 * m.mu11, m.mu20 - m.mu02);
        detection.found = true;
        detection.centroid = {float(box.x + m.m10 / m.m00), float(box.y + m.m01 / m.m00)};
        detection.tilt = float(std::fabs(angle) / (CV_PI / 2));
        return detection;
    }
};

void runComponents(benchmark::State& state, int threads, const cv::Mat& frame, bool mustFind) {
    cv::setNumThreads(threads);
    ComponentsPeer peer;
    Detection detection;
    for (auto _ : state) {
        detection = peer.track(frame);
        benchmark::DoNotOptimize(detection);
    }
    if (mustFind && !detection.found) {
        state.SkipWithError("the components pipeline did not find the blob");
    }
    cv::setNumThreads(kDefaultThreads);
}

// Prints the console table, then the ratios that matter, from this run alone.
class RatioReporter : public MedianReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        printf("\nRatios in this run (real time)\n");
        const double step = at(kFrameStep);
        ratio("processFrame / its plain calls, clean frame", step, at(std::string(kFrameStep) + kPlainSuffix), "<= 1.05");
        for (const char* scene : {kNoise2, kNoise4, kNoise8, kNoise2Marker}) {
            const double noisy = at(scene);
            const std::string name(scene);
            ratio((name + " / clean frame").c_str(), noisy, step, scene == kNoise2 ? "<= 2" : "");
            ratio((name + ": plain calls / processFrame").c_str(), at(name + kPlainSuffix), noisy, "");
            ratio((name + ": winner's calls alone / clean frame").c_str(), at(name + kWinnerSuffix),
                  step, "");
            ratio((name + ": SimpleBlobDetector / processFrame").c_str(),
                  fastest(name + "/" + kBlobDetector), noisy, scene == kNoise2 ? "> 1" : "");
            ratio((name + ": components + moments / processFrame").c_str(),
                  fastest(name + "/" + kComponents), noisy, "");
        }
        const std::string board(kCheckerboard);
        ratio("pixel checkerboard / 33 ms budget", at(board), kFrameBudget, "<= 0.1");
        ratio("pixel checkerboard: plain calls / processFrame", at(board + kPlainSuffix), at(board), "");
        ratio("pixel checkerboard: SimpleBlobDetector / processFrame",
              fastest(board + "/" + kBlobDetector), at(board), "> 1");
        ratio("pixel checkerboard: components + moments / processFrame",
              fastest(board + "/" + kComponents), at(board), "");
        ratio("isolated pixels / 33 ms budget", at(kIsolated), kFrameBudget, "< 0.1");
        ratio("ragged outline / 33 ms budget", at(kRagged), kFrameBudget, "< 0.1");
        // Retired as targets (the frame step draws and fits an ellipse, the
        // detector does neither); kept for comparison with earlier runs.
        ratio("clean: processFrame / memcpy of the bytes it touches", step, at(kBound), "");
        ratio("clean: SimpleBlobDetector / processFrame", fastest(kBlobDetector), step, "");
        ratio("clean: components + moments / processFrame", fastest(kComponents), step, "");
        ratio("clean: SimpleBlobDetector / trackBlob", fastest(kBlobDetector), at(kTrack), "");
        ratio("clean: components + moments / trackBlob", fastest(kComponents), at(kTrack), "");
        ratio("presentDisplay / memcpy of the display bytes", at(kPresent), at(kScreenBound), "");
        ratio("presentDisplay / clean processFrame", at(kPresent), step, "");
        printf("(peers: the faster of default threads and one thread; memcpy of %zu bytes)\n",
               kFrameStepBytes);
    }

private:
    double fastest(const std::string& peer) const {
        return std::fmin(at(peer + kDefaultSuffix), at(peer + kOneThreadSuffix));
    }
    static void ratio(const char* what, double a, double b, const char* target) {
        printf("  %-62s %8.3f  %s\n", what, a / b, target);
    }
};

// Registers the peers on one frame under prefix, with default threads and one thread.
template <typename Add>
void addPeers(const Add& add, const std::string& prefix, const cv::Mat& frame, bool typicalScene) {
    for (const auto& [suffix, threads] :
         {std::pair{kDefaultSuffix, kDefaultThreads}, std::pair{kOneThreadSuffix, 0}}) {
        add(prefix + kBlobDetector + suffix, runBlobDetector, threads, frame, typicalScene ? 1 : -1);
        add(prefix + kComponents + suffix, runComponents, threads, frame, typicalScene);
    }
}

void registerBenchmarks() {
    // Peers with threads of their own are timed by the wall clock too.
    const auto add = [](const std::string& name, auto&& run, auto... args) {
        benchmark::RegisterBenchmark(name.c_str(), run, args...)->UseRealTime();
    };
    static const cv::Mat ellipse = bench::tiltedEllipseFrame();
    static const cv::Mat isolated = bench::isolatedPixelsFrame();
    static const cv::Mat ragged = bench::raggedOutlineFrame();
    static const cv::Mat checkerboard = bench::pixelCheckerboardFrame();
    static const cv::Mat noise2 = bench::noisyFrame(2);
    static const cv::Mat noise4 = bench::noisyFrame(4);
    static const cv::Mat noise8 = bench::noisyFrame(8);
    static const cv::Mat noise2Marker = bench::noisyFrame(2, true);
    add(kTrack, runTrackBlob);
    add(kFrameStep, runFrameStep, ellipse);
    add(std::string(kFrameStep) + kPlainSuffix, runPlainFrameStep, ellipse);
    add(kPresent, runPresentDisplay);
    add(kBound, runMemcpy, kFrameStepBytes);
    add(kScreenBound, runMemcpy, kDisplayBytes);
    addPeers(add, "", ellipse, true);
    for (const auto& [scene, frame] : {std::pair{kNoise2, &noise2}, std::pair{kNoise4, &noise4},
                                       std::pair{kNoise8, &noise8},
                                       std::pair{kNoise2Marker, &noise2Marker}}) {
        add(scene, runFrameStep, *frame);
        add(std::string(scene) + kPlainSuffix, runPlainFrameStep, *frame);
        add(std::string(scene) + kWinnerSuffix, runWinnerCalls, *frame);
        addPeers(add, std::string(scene) + "/", *frame, false);
    }
    add(kIsolated, runFrameStep, isolated);
    add(kRagged, runFrameStep, ragged);
    add(kCheckerboard, runFrameStep, checkerboard);
    add(std::string(kCheckerboard) + kPlainSuffix, runPlainFrameStep, checkerboard);
    addPeers(add, std::string(kCheckerboard) + "/", checkerboard, false);
}

}  // namespace

int main(int argc, char** argv) { return runBenchmarks<RatioReporter>(argc, argv, registerBenchmarks); }
