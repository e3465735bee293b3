// libFuzzer target: what camtrack-calibrate reads from outside, typed camera points and the file --write is given.
//
// Input, first byte even: command-line arguments, separated by zero bytes.
// Each is read as a camera point X,Y; four that all read go on through the
// checks, the fit and the mapping back to the display corners, as the tool
// takes them. Input, first byte odd: the rest is the contents of the file
// --write checks before anything else.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "homography_fit.h"
#include "point_parsing.h"
#include "screen_map.h"

namespace {

// The first line of the matrix file the program is built from.
std::string matrixFileHeader() {
    std::ifstream in(MATRIX_FILE);
    std::string line;
    std::getline(in, line);
    return line;
}

std::vector<std::string> argumentsIn(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || text[i] == '\0') {
            args.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    return args;
}

// Four points that pass the checks give a matrix; when it takes them back to
// the corners exactly, as the tool demands before printing it, it must be
// one the mapping can compile in: nine finite values.
void fitCorners(const std::array<PointPair, 4>& pairs) {
    if (!cornerPointsProblem(pairs).empty()) {
        return;
    }
    const cv::Matx33d homography = fitHomography({pairs.begin(), pairs.end()});
    const HomographyValues values = storedValues(homography);
    bool allBack = true;
    for (const PointPair& pair : pairs) {
        const ScreenPoint back = cameraToScreenThrough(
            values, {static_cast<float>(pair.camera.x), static_cast<float>(pair.camera.y)});
        allBack = allBack && back.x == pair.display.x && back.y == pair.display.y;
        pointText(pair.camera);
    }
    const std::string rows = matrixRows(homography);
    if (!allBack) {
        return;
    }
    for (float value : values) {
        if (!std::isfinite(value)) {
            abort();
        }
    }
    if (rows.find_first_of("ni") != std::string::npos) {  // "nan", "inf"
        abort();
    }
}

void readPoints(const uint8_t* data, size_t size) {
    const std::vector<std::string> args = argumentsIn(data, size);
    std::array<PointPair, 4> pairs;
    const std::array<cv::Point2d, 4> corners = displayCorners();
    size_t read = 0;
    for (const std::string& arg : args) {
        cv::Point2d point;
        if (!parsePoint(arg, point)) {
            continue;
        }
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
            abort();
        }
        if (read < 4) {
            pairs[read] = {point, corners[read]};
        }
        ++read;
    }
    if (args.size() == 4 && read == 4) {
        fitCorners(pairs);
    }
}

// The file is accepted exactly when its first line is the header.
void checkMatrixFile(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("matrix-file", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        abort();
    }
    static const std::string header = matrixFileHeader();
    const size_t headerLength = header.size();
    const bool headerLine = size >= headerLength &&
                            memcmp(data, header.data(), headerLength) == 0 &&
                            (size == headerLength || data[headerLength] == '\n');
    if (matrixFileProblem(path).empty() != headerLine) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    if (data[0] % 2 == 0) {
        readPoints(data + 1, size - 1);
    } else {
        checkMatrixFile(data + 1, size - 1);
    }
    return 0;
}
