// Tests that the per-frame work reuses its images: every image allocation is logged through OpenCV's allocator.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "frame_step.h"
#include "ipl_image_owner.h"
#include "tracker.h"
#include "tracking_types.h"

namespace {

// Logs the size and type of every matrix OpenCV allocates while it is the
// default allocator, then hands the work to the standard one (which also
// frees what it allocated).
class AllocationLog : public cv::MatAllocator {
public:
    AllocationLog() : standard_(cv::Mat::getDefaultAllocator()) {
        cv::Mat::setDefaultAllocator(this);
    }
    ~AllocationLog() override { cv::Mat::setDefaultAllocator(standard_); }

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        std::string entry = cv::typeToString(type);
        for (int i = 0; i < dims; ++i) {
            entry += (i == 0 ? " " : "x") + std::to_string(sizes[i]);
        }
        entries_.push_back(entry);
        return standard_->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData* data, cv::AccessFlag flags,
                  cv::UMatUsageFlags usage) const override {
        return standard_->allocate(data, flags, usage);
    }
    void deallocate(cv::UMatData* data) const override { standard_->deallocate(data); }

    // Entries as "CV_8UC1 240x320" (rows x columns), oldest first.
    std::vector<std::string> take() {
        std::vector<std::string> taken;
        taken.swap(entries_);
        return taken;
    }

private:
    cv::MatAllocator* standard_;
    mutable std::vector<std::string> entries_;
};

cv::Mat frameWithEllipse(int width, int height) {
    cv::Mat frame(height, width, CV_8UC3, cv::Scalar::all(30));
    cv::ellipse(frame, cv::Point(width / 2, height / 2), cv::Size(width / 5, height / 10), 30, 0,
                360, cv::Scalar::all(255), cv::FILLED);
    return frame;
}

// What the library allocates inside its own calls while tracking this frame:
// the contour extraction's bordered copy of the binary image and, for a
// blob, the ellipse fit's copy of its equations. A frame step may cause
// these and nothing else.
std::vector<std::string> libraryAllocations(const cv::Mat& frame) {
    cv::Mat grey, binary;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, binary, kBrightThreshold, 255, cv::THRESH_BINARY);
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    AllocationLog log;
    cv::findContours(binary, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    if (!contours.empty()) {
        cv::fitEllipse(contours.front());  // these frames hold one outline at most
    }
    return log.take();
}

const std::string kWorkingImage = "CV_8UC1 240x320";

}  // namespace

TEST(Tracker, RequestedSizeUsesTheWorkingImagesWithoutReallocation) {
    const cv::Mat requested = frameWithEllipse(kCameraWidth, kCameraHeight);
    const cv::Mat larger = frameWithEllipse(640, 480);
    BlobTracker tracker;
    AllocationLog log;
    // From the first frame on, and again after a frame of another size made
    // the library give the working headers pixels of their own.
    for (const cv::Mat* frame : {&requested, &requested, &larger, &requested, &requested}) {
        ASSERT_TRUE(tracker.trackBlob(*frame).found);
        const std::vector<std::string> allocated = log.take();
        if (frame == &requested) {
            for (const std::string& entry : allocated) {
                EXPECT_NE(entry, kWorkingImage) << "a working image was reallocated";
            }
        }
    }
}

TEST(FrameStep, SteadyStateAllocatesNoImageOfItsOwn) {
    const IplImageOwner display(cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3));
    const cv::Mat blob = frameWithEllipse(kCameraWidth, kCameraHeight);
    const cv::Mat empty(kCameraHeight, kCameraWidth, CV_8UC3, cv::Scalar::all(30));
    {
        FrameStep frameStep(display.get());
        frameStep.processFrame(blob);
        for (const cv::Mat* frame : {&blob, &empty, &blob}) {
            const std::vector<std::string> expected = libraryAllocations(*frame);
            AllocationLog log;
            frameStep.processFrame(*frame);
            EXPECT_EQ(log.take(), expected)
                << (frame == &blob ? "tracking and drawing a blob" : "a frame without one")
                << " allocated more than the library's own calls do";
        }
    }
}
