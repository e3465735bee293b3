// Small-region filter: keeps the small regions of a busy binary image out of its outline search, leaving the winner as it was.
#pragma once

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

// Runs and regions of the binary image, defined with the filter.
struct RegionRuns;

class SmallRegionFilter {
public:
    // gate: the square pixels an outline must enclose more than to count.
    // Its working storage is sized for width x height images, and grows for
    // larger ones.
    SmallRegionFilter(double gate, int width, int height);
    ~SmallRegionFilter();
    SmallRegionFilter(const SmallRegionFilter&) = delete;
    SmallRegionFilter& operator=(const SmallRegionFilter&) = delete;

    // binary: 8-bit, 0 or 255. In a busy image, repaints every region whose
    // outline cannot be the first largest one above the gate, together with
    // all it encloses, in the colour around it: cv::findContours (RETR_TREE)
    // then finds the same first largest outline, with the same points, as in
    // the image before. A quiet image, or one with a side above 32767, is
    // left as it is.
    void filter(cv::Mat& binary);

private:
    int64_t gate_;  // whole square pixels
    std::unique_ptr<RegionRuns> runs_;
};
