// Reading a camera point X,Y as typed on camtrack-calibrate's command line.
#pragma once

#include <string>

#include <opencv2/core.hpp>

// Two finite decimal numbers with one comma between them and nothing else
// ("-12.5,3"); false for any other text, point then unspecified.
bool parsePoint(const std::string& text, cv::Point2d& point);
