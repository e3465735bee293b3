// Binary PPM (P6) files: the stand-in camera's frames and the captured screens.
#include "ppm_file.h"

#include <fstream>

bool writePpm(const std::string& path, const cv::Mat& image) {
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << image.cols << " " << image.rows << "\n255\n";
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            const cv::Vec3b bgr = image.at<cv::Vec3b>(y, x);
            const char rgb[3] = {char(bgr[2]), char(bgr[1]), char(bgr[0])};
            file.write(rgb, 3);
        }
    }
    return bool(file);
}

cv::Mat readPpm(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    file >> magic >> width >> height >> maxValue;
    file.get();  // the one whitespace byte before the pixels
    if (!file || magic != "P6" || maxValue != 255 || width <= 0 || height <= 0) {
        return cv::Mat();
    }
    cv::Mat image(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            char rgb[3];
            file.read(rgb, 3);
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(rgb[2]), uchar(rgb[1]), uchar(rgb[0]));
        }
    }
    return file ? image : cv::Mat();
}
