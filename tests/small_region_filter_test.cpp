// Tests of the small-region filter on binary images drawn in the test: the winning outline stays, the small ones go.
#include "small_region_filter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

constexpr double kGate = 1600.0;

using Outline = std::vector<cv::Point>;

// A 0/255 image with the pixels the pattern marks bright.
cv::Mat binaryImage(cv::Size size, bool (*bright)(int x, int y)) {
    cv::Mat image(size, CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            image.at<uchar>(y, x) = bright(x, y) ? 255 : 0;
        }
    }
    return image;
}

struct Search {
    std::vector<Outline> outlines;
    Outline winner;  // the first largest outline above the gate; empty without one
};

Search searchOutlines(cv::Mat image) {
    Search search;
    cv::findContours(image, search.outlines, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    double largest = kGate;
    for (const Outline& outline : search.outlines) {
        if (cv::contourArea(outline) > largest) {
            largest = cv::contourArea(outline);
            search.winner = outline;
        }
    }
    return search;
}

}  // namespace

TEST(SmallRegionFilter, BusyImagesLoseSmallOutlinesAndKeepTheWinner) {
    const cv::Size camera(320, 240);
    struct Case {
        std::string what;
        cv::Mat image;
    };
    std::vector<Case> cases = {
        {"isolated pixels", binaryImage(camera, [](int x, int y) { return x % 2 == 0 && y % 2 == 0; })},
        {"pixel checkerboard", binaryImage(camera, [](int x, int y) { return (x + y) % 2 == 0; })},
        {"dark holes in a bright image", binaryImage(camera, [](int x, int y) { return x % 3 != 1 || y % 3 != 1; })},
        {"busy band over a quiet half", binaryImage(camera, [](int x, int y) { return y < 100 && (x + y) % 2 == 0; })},
    };
    cv::Mat blob = cases[0].image.clone();
    cv::ellipse(blob, cv::Point(160, 120), cv::Size(64, 24), 30, 0, 360, cv::Scalar(255), cv::FILLED);
    cases.push_back({"a blob among isolated pixels", blob});
    // Equal squares: the first in the outline list's order wins, and must
    // still; one of them sits inside a ring's hole.
    cv::Mat tie = cases[3].image.clone();
    cv::rectangle(tie, cv::Rect(20, 130, 50, 50), cv::Scalar(255), cv::FILLED);
    cv::rectangle(tie, cv::Rect(200, 170, 50, 50), cv::Scalar(255), cv::FILLED);
    cases.push_back({"equal squares beside a busy band", tie});
    cv::Mat ring = tie.clone();
    cv::circle(ring, cv::Point(225, 195), 40, cv::Scalar(255), 4);
    cases.push_back({"a square inside a ring beside a busy band", ring});
    // A bright disc with a hole holding islands, among holes.
    cv::Mat islands = cases[2].image.clone();
    cv::circle(islands, cv::Point(100, 90), 60, cv::Scalar(255), cv::FILLED);
    cv::circle(islands, cv::Point(100, 90), 40, cv::Scalar(0), cv::FILLED);
    cv::Mat inside = islands(cv::Rect(80, 70, 40, 40));
    binaryImage(inside.size(), [](int x, int y) { return (x * 7 + y * 3) % 5 == 0; }).copyTo(inside);
    cases.push_back({"islands in a disc's hole among holes", islands});

    SmallRegionFilter filter(kGate, camera.width, camera.height);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Search before = searchOutlines(c.image);
        cv::Mat filtered = c.image.clone();
        filter.filter(filtered);
        const Search after = searchOutlines(filtered);
        EXPECT_LT(after.outlines.size(), before.outlines.size());
        EXPECT_EQ(after.winner, before.winner);
    }
}

TEST(SmallRegionFilter, LeavesQuietAndOversizedImagesAsTheyAre) {
    cv::Mat quiet(240, 320, CV_8UC1, cv::Scalar(0));
    cv::circle(quiet, cv::Point(100, 100), 30, cv::Scalar(255), cv::FILLED);
    cv::rectangle(quiet, cv::Rect(200, 50, 2, 2), cv::Scalar(255), cv::FILLED);
    // Busy, but wider than region bounds of 16 bits can hold.
    const cv::Mat oversized = binaryImage(cv::Size(40000, 2), [](int x, int) { return x % 2 == 0; });
    SmallRegionFilter filter(kGate, 320, 240);
    for (const cv::Mat& image : {quiet, oversized}) {
        cv::Mat filtered = image.clone();
        filter.filter(filtered);
        EXPECT_EQ(cv::norm(filtered, image, cv::NORM_INF), 0) << image.size();
    }
}
