// The tracker's steps as plain library calls on the whole frame: the reference the tracker must match bit for bit.
#pragma once

#include <vector>

#include <opencv2/imgproc.hpp>

#include "tracker.h"
#include "tracking_types.h"

// Nothing is kept out of the outline search. The working images and the
// outline storage are kept from call to call, as the tracker keeps its own,
// so that a benchmark times the calls and not allocations.
struct PlainTracker {
    cv::Mat grey, binary;
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;

    Detection track(const cv::Mat& frame) {
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        cv::threshold(grey, binary, kBrightThreshold, 255, cv::THRESH_BINARY);
        cv::findContours(binary, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
        Detection detection;
        double bestArea = 0.0;
        size_t bestIndex = 0;
        for (size_t i = 0; i < contours.size(); ++i) {
            const double area = cv::contourArea(contours[i], false);
            if (area > bestArea) {
                bestArea = area;
                bestIndex = i;
            }
        }
        if (!(bestArea > kMinBlobArea)) {
            return detection;
        }
        const std::vector<cv::Point>& best = contours[bestIndex];
        const cv::Moments m = cv::moments(best, false);
        detection.found = true;
        detection.centroid = {float(m.m10 / m.m00), float(m.m01 / m.m00)};
        detection.tilt = best.size() < 5 ? 0.0f : tiltFromAngle(cv::fitEllipse(best).angle);
        return detection;
    }
};

// The same with fresh working images: nothing carries over from an earlier frame.
inline Detection plainTrack(const cv::Mat& frame) {
    PlainTracker tracker;
    return tracker.track(frame);
}

// Bit for bit, where it means anything: centroid and tilt only when found.
inline bool sameDetection(const Detection& a, const Detection& b) {
    return a.found == b.found &&
           (!a.found || (a.centroid.x == b.centroid.x && a.centroid.y == b.centroid.y &&
                         a.tilt == b.tilt));
}
