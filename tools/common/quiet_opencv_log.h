// Silencing OpenCV's own log where a tool says the same in its own words.
#pragma once

#include <cstdlib>

#include <opencv2/core/utils/logger.hpp>

// While it lives, OpenCV logs nothing: the capture backends' warnings about
// what they cannot open, and the image reader's about the file after a
// sequence's last, would bury the tool's own lines. OPENCV_LOG_LEVEL, where
// set, still decides, as it does for camtrack.
class QuietOpenCvLog {
public:
    QuietOpenCvLog()
        : chosen_(std::getenv("OPENCV_LOG_LEVEL") != nullptr),
          level_(chosen_ ? cv::utils::logging::getLogLevel()
                         : cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT)) {}
    ~QuietOpenCvLog() {
        if (!chosen_) {
            cv::utils::logging::setLogLevel(level_);
        }
    }
    QuietOpenCvLog(const QuietOpenCvLog&) = delete;
    QuietOpenCvLog& operator=(const QuietOpenCvLog&) = delete;

private:
    bool chosen_;
    cv::utils::logging::LogLevel level_;
};
