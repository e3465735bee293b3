// A frame as a USB camera delivers it (packed YUYV 4:2:2 or Motion-JPEG), and those bytes decoded as OpenCV's capture decodes them.
#pragma once

#include <string>

#include <opencv2/core.hpp>

// bgr: 8-bit blue, green, red. YUYV: Y of each pixel, U and V of each pair of pixels.
std::string yuyvBytes(const cv::Mat& bgr);
std::string jpegBytes(const cv::Mat& bgr);
// A camera-sized (320x240) YUYV payload as 8-bit blue, green, red.
cv::Mat decodeYuyv(const std::string& bytes);
cv::Mat decodeJpeg(const std::string& bytes);
