// Reading typed camera points.
#include "point_parsing.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

bool parseNumber(const std::string& text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && errno == 0 && std::isfinite(value);
}

}  // namespace

bool parsePoint(const std::string& text, cv::Point2d& point) {
    const size_t comma = text.find(',');
    return comma != std::string::npos && parseNumber(text.substr(0, comma), point.x) &&
           parseNumber(text.substr(comma + 1), point.y);
}
