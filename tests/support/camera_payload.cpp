// A frame as a USB camera's payload, and back.
#include "camera_payload.h"

#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tracking_types.h"

std::string yuyvBytes(const cv::Mat& bgr) {
    cv::Mat yuv;
    cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV);
    std::string bytes;
    for (int y = 0; y < yuv.rows; ++y) {
        for (int x = 0; x + 1 < yuv.cols; x += 2) {
            const cv::Vec3b a = yuv.at<cv::Vec3b>(y, x), b = yuv.at<cv::Vec3b>(y, x + 1);
            bytes += {char(a[0]), char((a[1] + b[1]) / 2), char(b[0]), char((a[2] + b[2]) / 2)};
        }
    }
    return bytes;
}

std::string jpegBytes(const cv::Mat& bgr) {
    std::vector<uchar> bytes;
    cv::imencode(".jpg", bgr, bytes);
    return std::string(bytes.begin(), bytes.end());
}

cv::Mat decodeYuyv(const std::string& bytes) {
    cv::Mat packed(kCameraHeight, kCameraWidth, CV_8UC2, const_cast<char*>(bytes.data()));
    cv::Mat bgr;
    cv::cvtColor(packed, bgr, cv::COLOR_YUV2BGR_YUYV);
    return bgr;
}

cv::Mat decodeJpeg(const std::string& bytes) {
    return cv::imdecode(std::vector<uchar>(bytes.begin(), bytes.end()), cv::IMREAD_COLOR);
}
