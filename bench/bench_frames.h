// Camera frames drawn for the benchmarks and the soak: a typical scene and the worst cases.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "tracking_types.h"

namespace bench {

// A dim scene (grey 40, well under the threshold) with one bright ellipse
// tilted by 30 degrees in the middle of a 320x240 frame.
inline cv::Mat tiltedEllipseFrame(int width = kCameraWidth, int height = kCameraHeight) {
    cv::Mat frame(height, width, CV_8UC3, cv::Scalar::all(40));
    cv::ellipse(frame, cv::Point(width / 2, height / 2), cv::Size(width / 5, height / 10), 30,
                0, 360, cv::Scalar::all(255), cv::FILLED);
    return frame;
}

inline cv::Mat darkFrame(int width = kCameraWidth, int height = kCameraHeight) {
    return cv::Mat(height, width, CV_8UC3, cv::Scalar::all(40));
}

// The most separate outlines a frame can hold: a bright pixel at every even
// column of every even row, none touching another even diagonally.
inline cv::Mat isolatedPixelsFrame() {
    cv::Mat frame = darkFrame();
    for (int y = 0; y < frame.rows; y += 2) {
        for (int x = 0; x < frame.cols; x += 2) {
            frame.at<cv::Vec3b>(y, x) = cv::Vec3b::all(255);
        }
    }
    return frame;
}

// Even more outlines: bright pixels where x + y is even join diagonally into
// one region, and every dark pixel inside it is a hole with an outline of its own.
inline cv::Mat pixelCheckerboardFrame() {
    cv::Mat frame = darkFrame();
    for (int y = 0; y < frame.rows; ++y) {
        for (int x = y % 2; x < frame.cols; x += 2) {
            frame.at<cv::Vec3b>(y, x) = cv::Vec3b::all(255);
        }
    }
    return frame;
}

// A surface whose grey level sits at the threshold, as a lit wall or a sheet
// of paper: grey 170 plus Gaussian sensor noise of the given deviation, the
// same in all three channels. With a marker, the typical scene's ellipse lies
// on it. Drawn from a fixed seed, so every run sees the same frame.
inline cv::Mat noisyFrame(double sigma, bool marker = false) {
    cv::Mat grey(kCameraHeight, kCameraWidth, CV_8UC1);
    cv::RNG rng(170);
    rng.fill(grey, cv::RNG::NORMAL, 170.0, sigma);
    cv::Mat frame;
    cv::cvtColor(grey, frame, cv::COLOR_GRAY2BGR);
    if (marker) {
        cv::ellipse(frame, cv::Point(kCameraWidth / 2, kCameraHeight / 2),
                    cv::Size(kCameraWidth / 5, kCameraHeight / 10), 30, 0, 360,
                    cv::Scalar::all(255), cv::FILLED);
    }
    return frame;
}

// One region whose outline changes direction at every border pixel: a band
// along the top (large enough to pass the area gate) with one-pixel teeth
// hanging from it that zigzag between two columns all the way down.
inline cv::Mat raggedOutlineFrame() {
    constexpr int kBandRows = 20;
    constexpr int kToothPitch = 3;  // two columns of zigzag and one dark column between teeth
    cv::Mat frame = darkFrame();
    frame.rowRange(0, kBandRows).setTo(cv::Scalar::all(255));
    for (int x = 0; x + 1 < frame.cols; x += kToothPitch) {
        for (int y = kBandRows; y < frame.rows; ++y) {
            frame.at<cv::Vec3b>(y, x + (y & 1)) = cv::Vec3b::all(255);
        }
    }
    return frame;
}

}  // namespace bench
