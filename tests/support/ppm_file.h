// Binary PPM (P6) files: the stand-in camera's frames and the captured screens.
#pragma once

#include <string>

#include <opencv2/core.hpp>

// image: 8-bit blue, green, red; the file holds red, green, blue.
bool writePpm(const std::string& path, const cv::Mat& image);
// Returns 8-bit blue, green, red, or an empty matrix when the file is missing or malformed.
cv::Mat readPpm(const std::string& path);
