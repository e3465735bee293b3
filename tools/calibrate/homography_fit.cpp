// Homography fitting, degenerate-input checks and the matrix file's text.
#include "homography_fit.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "tracker.h"
#include "tracking_types.h"

namespace {

const char kMatrixFileHeader[] =
    "// The camera-to-screen homography, row by row; camtrack-calibrate --write rewrites this file.";
// Three points count as on one line when the sine of the angle they make is
// below this: the mapping through them would be meaningless.
constexpr double kCollinearSine = 1e-9;
// Relative to the largest of a matrix row's terms over the camera frame:
// smaller terms are lost in the nine significant digits the values are
// written with, the fit's rounding noise (1e-15 and less) among them.
constexpr double kLostInRounding = 1e-9;
// Pixels: nearer zero than this is the fit's rounding (around 1e-13), never
// a measurement.
constexpr double kPixelNoise = 1e-6;

double cross(cv::Point2d a, cv::Point2d b) {
    return a.x * b.y - a.y * b.x;
}

// The homography as it is written: values lost in rounding are 0, so that
// the file holds no -0 or 1e-17 where the fit means none.
cv::Matx33d withoutRoundingNoise(const cv::Matx33d& homography) {
    const double largestFactor[3] = {kCameraWidth, kCameraHeight, 1.0};  // x, y, 1 over the frame
    cv::Matx33d clean = homography;
    for (int r = 0; r < 3; ++r) {
        double largestTerm = 0.0;
        for (int c = 0; c < 3; ++c) {
            largestTerm = std::max(largestTerm, std::fabs(homography(r, c)) * largestFactor[c]);
        }
        for (int c = 0; c < 3; ++c) {
            if (std::fabs(homography(r, c)) * largestFactor[c] <= kLostInRounding * largestTerm) {
                clean(r, c) = 0.0;  // also turns -0 into 0
            }
        }
    }
    return clean;
}

// Twice the signed area of the outline a, b, c, d, in that order.
double twiceArea(cv::Point2d a, cv::Point2d b, cv::Point2d c, cv::Point2d d) {
    return cross(a, b) + cross(b, c) + cross(c, d) + cross(d, a);
}

std::string valueText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    std::string literal = text;
    if (literal.find_first_of(".e") == std::string::npos) {
        literal += ".0";  // "1f" is not a float literal
    }
    return literal + "f";
}

// The first comment lines after the header: where the display corners come from.
std::string cornersComment(const cv::Matx33d& homography) {
    const cv::Matx33d inverse = homography.inv();
    const std::array<cv::Point2d, 4> corners = displayCorners();
    std::string camera[4];
    for (int i = 0; i < 4; ++i) {
        camera[i] = pointText(applyHomography(inverse, corners[i]));
    }
    return "// It sends the camera points " + camera[0] + ", " + camera[1] + ", " + camera[2] +
           " and\n// " + camera[3] + " to the display corners " + pointText(corners[0]) + ", " +
           pointText(corners[1]) + ", " + pointText(corners[2]) + " and " +
           pointText(corners[3]) + ".\n";
}

}  // namespace

std::array<cv::Point2d, 4> displayCorners() {
    const double right = kDisplayWidth - 1;
    const double bottom = kDisplayHeight - 1;
    return {cv::Point2d(0, 0), cv::Point2d(right, 0), cv::Point2d(0, bottom),
            cv::Point2d(right, bottom)};
}

std::string cornerPointsProblem(const std::array<PointPair, 4>& corners) {
    auto camera = [&](int i) { return corners[i].camera; };
    auto name = [&](int i) { return pointText(corners[i].display); };
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            if (camera(i) == camera(j)) {
                return "the camera points for " + name(i) + " and " + name(j) +
                       " are the same point " + pointText(camera(i));
            }
        }
    }
    // Around the outline; every three of the four points are consecutive on it.
    const int ring[4] = {0, 1, 3, 2};
    int leftTurns = 0;
    int lastLeft = 0;
    int lastRight = 0;
    for (int k = 0; k < 4; ++k) {
        const int a = ring[k], b = ring[(k + 1) % 4], c = ring[(k + 2) % 4];
        const cv::Point2d in = camera(b) - camera(a);
        const cv::Point2d out = camera(c) - camera(b);
        const double turn = cross(in, out);
        if (std::fabs(turn) <= kCollinearSine * cv::norm(in) * cv::norm(out)) {
            return "the camera points for " + name(a) + ", " + name(b) + " and " + name(c) +
                   " lie on one line";
        }
        (turn > 0 ? lastLeft : lastRight) = b;
        leftTurns += turn > 0;
    }
    if (leftTurns == 2) {
        return "the outline through the camera points crosses itself: are they in the order " +
               name(0) + ", " + name(1) + ", " + name(2) + ", " + name(3) + "?";
    }
    if (leftTurns == 1 || leftTurns == 3) {
        const int dent = leftTurns == 1 ? lastLeft : lastRight;
        return "the camera point for " + name(dent) + " lies inside the triangle of the other three";
    }
    // The smallest light camtrack tracks encloses more than kMinBlobArea. On
    // a display seen no larger than that, each camera pixel would span 16
    // display pixels or more each way and no light could be aimed at a part
    // of it: far less than any real view (the compiled-in one encloses about
    // 19,300).
    const double area = std::fabs(twiceArea(camera(0), camera(1), camera(3), camera(2))) / 2;
    if (area <= kMinBlobArea) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the camera points enclose only %.6g square camera pixels, no more than "
                      "the %.0f of the smallest light camtrack tracks: are they in camera pixels?",
                      area, kMinBlobArea);
        return text;
    }
    return "";
}

cv::Matx33d fitHomography(const std::vector<PointPair>& pairs) {
    // X = (h00 x + h01 y + h02) / (h20 x + h21 y + 1), Y likewise with row 1:
    // two linear equations in the eight unknowns per pair.
    cv::Mat a(static_cast<int>(2 * pairs.size()), 8, CV_64F, cv::Scalar(0));
    cv::Mat b(a.rows, 1, CV_64F);
    for (size_t i = 0; i < pairs.size(); ++i) {
        const double x = pairs[i].camera.x, y = pairs[i].camera.y;
        const double sx = pairs[i].display.x, sy = pairs[i].display.y;
        double* rowX = a.ptr<double>(static_cast<int>(2 * i));
        double* rowY = a.ptr<double>(static_cast<int>(2 * i + 1));
        const double ex[8] = {x, y, 1, 0, 0, 0, -x * sx, -y * sx};
        const double ey[8] = {0, 0, 0, x, y, 1, -x * sy, -y * sy};
        std::copy(ex, ex + 8, rowX);
        std::copy(ey, ey + 8, rowY);
        b.at<double>(static_cast<int>(2 * i)) = sx;
        b.at<double>(static_cast<int>(2 * i + 1)) = sy;
    }
    cv::Mat h;
    cv::solve(a, b, h, cv::DECOMP_SVD);
    const double* v = h.ptr<double>();
    return cv::Matx33d(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], 1.0);
}

cv::Point2d applyHomography(const cv::Matx33d& homography, cv::Point2d point) {
    const cv::Vec3d p = homography * cv::Vec3d(point.x, point.y, 1.0);
    return cv::Point2d(p[0] / p[2], p[1] / p[2]);
}

std::string matrixRows(const cv::Matx33d& homography) {
    const cv::Matx33d written = withoutRoundingNoise(homography);
    std::string cells[3][3];
    size_t width[2] = {0, 0};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            cells[r][c] = valueText(written(r, c)) + ",";
            if (c < 2) {
                width[c] = std::max(width[c], cells[r][c].size() + 1);
            }
        }
    }
    std::string rows;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 2; ++c) {
            rows += cells[r][c] + std::string(width[c] - cells[r][c].size(), ' ');
        }
        rows += cells[r][2] + "\n";
    }
    return rows;
}

HomographyValues storedValues(const cv::Matx33d& homography) {
    const cv::Matx33d written = withoutRoundingNoise(homography);
    HomographyValues values;
    for (int i = 0; i < 9; ++i) {
        // The literal's text, read back as the compiler reads it.
        values[i] = std::strtof(valueText(written.val[i]).c_str(), nullptr);
    }
    return values;
}

std::string matrixFileProblem(const std::string& path) {
    // Before opening: a directory opens as a stream that reads nothing, and
    // a pipe would not open until something writes to it.
    struct stat file;
    if (stat(path.c_str(), &file) != 0) {
        return "cannot read " + path + ": " + std::strerror(errno);
    }
    if (S_ISDIR(file.st_mode)) {
        return path + " is a directory, not the homography file";
    }
    if (!S_ISREG(file.st_mode)) {
        return path + " is not a regular file, so not the homography file";
    }
    std::ifstream in(path);
    if (!in) {
        return "cannot read " + path + ": " + std::strerror(errno);
    }
    // No more than the header and its line end: a file of any size may
    // stand where the matrix file should.
    const std::string header = kMatrixFileHeader;
    std::string start(header.size() + 1, '\0');
    in.read(&start[0], static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<size_t>(in.gcount()));
    return start == header + "\n" || start == header
               ? ""
               : path + " is not the homography file (its first line differs)";
}

std::string writeMatrixFile(const std::string& path, const cv::Matx33d& homography) {
    const std::string problem = matrixFileProblem(path);
    if (!problem.empty()) {
        return problem;
    }
    struct stat old;  // the new file gets the old one's permissions
    if (stat(path.c_str(), &old) != 0) {
        return "cannot read " + path + ": " + std::strerror(errno);
    }
    const std::string text =
        std::string(kMatrixFileHeader) + "\n" + cornersComment(homography) + matrixRows(homography);

    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        return "cannot write beside " + path + ": " + std::strerror(errno);
    }
    bool done = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                fchmod(fd, old.st_mode & 07777) == 0 && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && rename(temporary.c_str(), path.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        unlink(temporary.c_str());
        return "cannot write " + path + ": " + std::strerror(error);
    }
    return "";
}

std::string pointText(cv::Point2d point) {
    auto shown = [](double v) { return std::fabs(v) < kPixelNoise ? 0.0 : v; };  // never -0
    char text[64];
    std::snprintf(text, sizeof text, "(%.6g, %.6g)", shown(point.x), shown(point.y));
    return text;
}
