// Silencing OpenCV's own log while a tool opens a capture.
#pragma once

#include <opencv2/core/utils/logger.hpp>

// While it lives, OpenCV logs nothing: the capture backends' warnings about
// what they cannot open would bury the tool's own one line.
class QuietOpenCvLog {
public:
    QuietOpenCvLog()
        : level_(cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT)) {}
    ~QuietOpenCvLog() { cv::utils::logging::setLogLevel(level_); }
    QuietOpenCvLog(const QuietOpenCvLog&) = delete;
    QuietOpenCvLog& operator=(const QuietOpenCvLog&) = delete;

private:
    cv::utils::logging::LogLevel level_;
};
