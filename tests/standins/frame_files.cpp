// The stand-in camera's frames: the files of STANDIN_CAMERA_FRAMES and their bytes as the camera's buffers hold them.
//
// STANDIN_CAMERA_FRAMES  a directory (its *.ppm files, in name order) or a list file naming one frame file
//                        a line (relative to the list's directory; blank lines and '#' lines skipped).
//                        Unset: there is no /dev/video0 (ENOENT).
// Frames are binary PPM (P6, maxval 255): cv::imwrite writes it and a test can write it by hand.
// Every frame must have the first frame's size, and that is the size the camera reports whatever is asked.
#include "frame_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "camera_settings.h"

namespace standin {
namespace {

// Reads one header number of a PPM, skipping whitespace and '#' comments.
bool ppmNumber(FILE* f, int& out) {
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '#') {
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        } else if (!std::isspace(c)) {
            break;
        }
    }
    if (c == EOF || !std::isdigit(c)) return false;
    out = 0;
    for (; c != EOF && std::isdigit(c); c = std::fgetc(f)) out = out * 10 + (c - '0');
    return c != EOF && std::isspace(c);  // exactly one whitespace byte ends the header
}

// Opens a P6 file positioned at its pixels; nullptr (and a message) unless it is 8-bit binary PPM.
FILE* openPpm(const std::string& path, int& width, int& height) {
    FILE* f = std::fopen(path.c_str(), "rb");
    int maxval = 0;
    if (!f) {
        std::fprintf(stderr, "camera_standin: %s: %s\n", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    if (std::fgetc(f) != 'P' || std::fgetc(f) != '6' || !ppmNumber(f, width) || !ppmNumber(f, height) ||
        !ppmNumber(f, maxval) || width <= 0 || height <= 0 || maxval != 255) {
        std::fprintf(stderr, "camera_standin: %s: not a binary PPM (P6, maxval 255)\n", path.c_str());
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// The *.ppm files of directory DIR, in name order.
std::vector<std::string> directoryFrames(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent64* e = readdir64(d)) {  // large inode numbers on 32-bit too
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ppm") == 0) names.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The files a list file names, one a line.
std::vector<std::string> listedFrames(const std::string& path) {
    std::vector<std::string> names;
    FILE* list = std::fopen(path.c_str(), "r");
    if (!list) return names;
    std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    char line[4096];
    while (std::fgets(line, sizeof line, list)) {
        std::string n = line;
        while (!n.empty() && std::isspace(static_cast<unsigned char>(n.back()))) n.pop_back();
        if (n.empty() || n[0] == '#') continue;
        names.push_back(n[0] == '/' ? n : dir + "/" + n);
    }
    std::fclose(list);
    return names;
}

// Copies a raw frame file as it is; its length, or -1.
long readRawFrame(const std::string& path, size_t size, std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "camera_standin: %s: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    bytes.assign(size + 1, 0);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (n > size) {
        std::fprintf(stderr, "camera_standin: %s is larger than a buffer\n", path.c_str());
        return -1;
    }
    bytes.resize(n);
    return long(n);
}

}  // namespace

bool loadFrameList(const char* source, std::vector<std::string>& frames, int& width, int& height) {
    struct stat st;
    if (stat(source, &st) != 0) {
        std::fprintf(stderr, "camera_standin: STANDIN_CAMERA_FRAMES %s: %s\n", source, std::strerror(errno));
        return false;
    }
    const std::vector<std::string> names = S_ISDIR(st.st_mode) ? directoryFrames(source) : listedFrames(source);
    if (names.empty()) {
        std::fprintf(stderr, "camera_standin: STANDIN_CAMERA_FRAMES %s names no frames\n", source);
        return false;
    }
    if (rawFrames()) {
        width = settings().width;
        height = settings().height;
        frames = names;
        return true;
    }
    for (const std::string& n : names) {
        int w, h;
        FILE* f = openPpm(n, w, h);
        if (!f) return false;
        std::fclose(f);
        if (frames.empty()) {
            width = w;
            height = h;
        } else if (w != width || h != height) {
            std::fprintf(stderr, "camera_standin: %s is %dx%d, the first frame is %dx%d\n", n.c_str(), w, h,
                         width, height);
            frames.clear();
            return false;
        }
        frames.push_back(n);
    }
    return true;
}

// Rows are padded to 4 bytes: OpenCV 4.6 copies a BGR24 buffer as-is into an IplImage, whose rows are
// 4-byte aligned, and ignores bytesperline, so unpadded rows of a width not divisible by 4 come out skewed.
size_t stride(int width) {
    if (settings().format == V4L2_PIX_FMT_YUYV) return size_t(width) * 2;
    if (settings().format == V4L2_PIX_FMT_MJPEG) return 0;  // compressed: no lines
    return (size_t(width) * 3 + 3) & ~size_t(3);
}

// A Motion-JPEG frame gets room for an uncompressed one.
size_t imageSize(int width, int height) {
    return settings().format == V4L2_PIX_FMT_MJPEG ? size_t(width) * height * 3 : stride(width) * height;
}

long readFrame(const std::string& path, int width, int height, std::vector<unsigned char>& bytes) {
    if (rawFrames()) return readRawFrame(path, imageSize(width, height), bytes);
    int w, h;
    FILE* f = openPpm(path, w, h);
    if (!f) {
        bytes.clear();
        return 0;
    }
    bytes.assign(imageSize(width, height), 0);
    size_t row = size_t(w) * 3;
    bool ok = w == width && h == height;
    for (int y = 0; ok && y < h; ++y) {
        unsigned char* p = &bytes[y * stride(width)];
        ok = std::fread(p, 1, row, f) == row;
        for (size_t i = 0; i < row; i += 3) std::swap(p[i], p[i + 2]);
    }
    std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "camera_standin: %s: short or resized frame\n", path.c_str());
        return -1;
    }
    return long(bytes.size());
}

}  // namespace standin
