// vivid's HDMI output looped to its HDMI input.
#include "vivid_loop.h"

#include <fcntl.h>
#include <linux/v4l2-dv-timings.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "camtrack_process.h"

namespace {

constexpr uint32_t kOutputBuffers = 4;
constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 240;

std::string lastError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

int xioctl(int fd, unsigned long request, void* arg) {
    int result;
    do {
        result = ioctl(fd, request, arg);
    } while (result != 0 && errno == EINTR);
    return result;
}

// vivid's own controls have no standard ids; they are found by name.
bool setControl(int fd, const char* name, int value) {
    v4l2_queryctrl query{};
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (xioctl(fd, VIDIOC_QUERYCTRL, &query) == 0) {
        if (std::strcmp(reinterpret_cast<const char*>(query.name), name) == 0) {
            v4l2_control control{query.id, value};
            return xioctl(fd, VIDIOC_S_CTRL, &control) == 0;
        }
        query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    errno = ENOENT;
    return false;
}

// Sets the menu control NAME to its item ITEM, both found by name.
bool setMenuControl(int fd, const char* name, const char* item) {
    v4l2_queryctrl query{};
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (xioctl(fd, VIDIOC_QUERYCTRL, &query) == 0) {
        if (std::strcmp(reinterpret_cast<const char*>(query.name), name) == 0 && query.type == V4L2_CTRL_TYPE_MENU) {
            for (int index = query.minimum; index <= query.maximum; ++index) {
                v4l2_querymenu menu{};
                menu.id = query.id;
                menu.index = static_cast<uint32_t>(index);
                if (xioctl(fd, VIDIOC_QUERYMENU, &menu) == 0 &&
                    std::strcmp(reinterpret_cast<const char*>(menu.name), item) == 0) {
                    v4l2_control control{query.id, index};
                    return xioctl(fd, VIDIOC_S_CTRL, &control) == 0;
                }
            }
            errno = ENOENT;
            return false;
        }
        query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    errno = ENOENT;
    return false;
}

// The loop's switch: Linux 6.1's vivid has a Loop Video control; 6.12's loops
// an input by connecting it to an output instead.
bool setLoop(int fd) {
    if (setControl(fd, "Loop Video", 1)) return true;
    return errno == ENOENT && setMenuControl(fd, "HDMI 000-0 Is Connected To", "Output HDMI 000-0");
}

// The kernel header's initialiser is written for C.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#ifdef __clang__
#pragma GCC diagnostic ignored "-Wc99-designator"
#endif
bool setTimings(int fd) {
    v4l2_dv_timings timings = V4L2_DV_BT_CEA_1280X720P30;
    return xioctl(fd, VIDIOC_S_DV_TIMINGS, &timings) == 0;
}
#pragma GCC diagnostic pop

// The vivid nodes by capability: the first capture node and the first output node.
void findNodes(std::string& capture, std::string& output) {
    for (int n = 0; n < 16; ++n) {
        const std::string node = "/dev/video" + std::to_string(n);
        const int fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) continue;
        v4l2_capability caps{};
        if (xioctl(fd, VIDIOC_QUERYCAP, &caps) == 0 &&
            std::strcmp(reinterpret_cast<const char*>(caps.driver), "vivid") == 0) {
            if ((caps.device_caps & V4L2_CAP_VIDEO_CAPTURE) && capture.empty()) capture = node;
            if ((caps.device_caps & V4L2_CAP_VIDEO_OUTPUT) && output.empty()) output = node;
        }
        close(fd);
    }
}

}  // namespace

VividLoop::VividLoop() {
    std::string outputNode;
    findNodes(captureNode_, outputNode);
    if (captureNode_.empty() || outputNode.empty()) {
        error_ = "no vivid capture and output nodes";
        return;
    }
    const int capture = open(captureNode_.c_str(), O_RDWR | O_CLOEXEC);
    int input = 0;
    if (capture < 0 || xioctl(capture, VIDIOC_S_INPUT, &input) != 0 || !setTimings(capture) ||
        !setLoop(capture) || !setControl(capture, "OSD Text Mode", 2)) {
        error_ = lastError(("capture set-up on " + captureNode_).c_str());
        if (capture >= 0) close(capture);
        return;
    }
    close(capture);  // the settings stay with the device

    output_ = open(outputNode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    int outputIndex = 0;
    if (output_ < 0 || xioctl(output_, VIDIOC_S_OUTPUT, &outputIndex) != 0 || !setTimings(output_)) {
        error_ = lastError(("output set-up on " + outputNode).c_str());
        return;
    }
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    format.fmt.pix.width = kFrameWidth;
    format.fmt.pix.height = kFrameHeight;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(output_, VIDIOC_S_FMT, &format) != 0) {
        error_ = lastError("output format");
        return;
    }
    if (format.fmt.pix.width != kFrameWidth || format.fmt.pix.height != kFrameHeight ||
        format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24 || format.fmt.pix.field != V4L2_FIELD_NONE) {
        error_ = "output format refused: " + std::to_string(format.fmt.pix.width) + "x" +
                 std::to_string(format.fmt.pix.height);
        return;
    }
    bytesPerLine_ = format.fmt.pix.bytesperline;
    v4l2_requestbuffers request{};
    request.count = kOutputBuffers;
    request.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    request.memory = V4L2_MEMORY_MMAP;
    if (xioctl(output_, VIDIOC_REQBUFS, &request) != 0 || request.count < 2) {
        error_ = lastError("output buffers");
        return;
    }
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (xioctl(output_, VIDIOC_QUERYBUF, &buffer) != 0) {
            error_ = lastError("output buffer");
            return;
        }
        void* map = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, output_,
                         buffer.m.offset);
        if (map == MAP_FAILED) {
            error_ = lastError("output mmap");
            return;
        }
        maps_.push_back(map);
        lengths_.push_back(buffer.length);
        free_.push_back(i);
    }
    show(cv::Mat(kFrameHeight, kFrameWidth, CV_8UC3, cv::Scalar::all(0)));
}

VividLoop::~VividLoop() {
    if (output_ < 0) return;
    if (streaming_) {
        int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        xioctl(output_, VIDIOC_STREAMOFF, &type);
    }
    for (size_t i = 0; i < maps_.size(); ++i) munmap(maps_[i], lengths_[i]);
    close(output_);
}

void VividLoop::collectReturned(bool wait) {
    for (;;) {
        if (wait) {
            pollfd p{output_, POLLOUT, 0};
            poll(&p, 1, 2000);
        }
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (xioctl(output_, VIDIOC_DQBUF, &buffer) != 0) return;
        // vivid hands a buffer back only once the next one is there to send.
        queued_.erase(std::remove(queued_.begin(), queued_.end(), buffer.index), queued_.end());
        free_.push_back(buffer.index);
        frontSince_ = monotonicSeconds();
        wait = false;
    }
}

void VividLoop::show(const cv::Mat& frame) {
    collectReturned(false);
    if (free_.empty()) collectReturned(true);
    if (free_.empty()) return;
    const uint32_t index = free_.back();
    free_.pop_back();
    unsigned char* pixels = static_cast<unsigned char*>(maps_[index]);
    for (int y = 0; y < kFrameHeight; ++y) {
        std::memcpy(pixels + y * bytesPerLine_, frame.ptr(y), kFrameWidth * 3);
    }
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    buffer.bytesused = bytesPerLine_ * kFrameHeight;
    buffer.field = V4L2_FIELD_NONE;
    if (xioctl(output_, VIDIOC_QBUF, &buffer) != 0) {
        error_ = lastError("output queue");
        return;
    }
    queued_.push_back(index);
    if (!streaming_) {
        int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        streaming_ = xioctl(output_, VIDIOC_STREAMON, &type) == 0;
        if (!streaming_) error_ = lastError("output stream on");
        frontSince_ = monotonicSeconds();
    }
}

void VividLoop::restart(const cv::Mat& frame, double delay) {
    if (output_ < 0) return;
    if (streaming_) {
        int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        xioctl(output_, VIDIOC_STREAMOFF, &type);  // hands every buffer back
        streaming_ = false;
    }
    queued_.clear();
    free_.clear();
    for (uint32_t i = 0; i < maps_.size(); ++i) free_.push_back(i);
    usleep(static_cast<useconds_t>(delay * 1e6));
    show(frame);
}

double VividLoop::shownSince() {
    collectReturned(false);
    return queued_.size() == 1 ? frontSince_ : 0;
}

bool VividLoop::disconnect() {
    const int capture = open(captureNode_.c_str(), O_RDWR | O_CLOEXEC);
    if (capture < 0) return false;
    const bool pressed = setControl(capture, "Disconnect", 1);
    close(capture);
    return pressed;
}

bool VividLoop::dropBuffers(int percent) {
    const int capture = open(captureNode_.c_str(), O_RDWR | O_CLOEXEC);
    if (capture < 0) return false;
    const bool set = setControl(capture, "Percentage of Dropped Buffers", percent);
    close(capture);
    return set;
}

CaptureWatch::CaptureWatch(const std::string& node) {
    fd_ = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

CaptureWatch::~CaptureWatch() {
    if (fd_ >= 0) close(fd_);
}

std::vector<TakenFrame> CaptureWatch::poll() {
    std::vector<TakenFrame> taken;
    if (fd_ < 0) return taken;
    const double now = monotonicSeconds();
    for (uint32_t index = 0;; ++index) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (xioctl(fd_, VIDIOC_QUERYBUF, &buffer) != 0) break;
        const bool filled = buffer.timestamp.tv_sec != 0 || buffer.timestamp.tv_usec != 0;
        if (!filled || (buffer.flags & V4L2_BUF_FLAG_DONE)) continue;
        auto last = lastSequence_.find(index);
        if (last != lastSequence_.end() && last->second == buffer.sequence) continue;
        lastSequence_[index] = buffer.sequence;
        TakenFrame frame;
        frame.sequence = buffer.sequence;
        frame.stamp = buffer.timestamp.tv_sec + buffer.timestamp.tv_usec * 1e-6;
        frame.seen = now;
        taken.push_back(frame);
    }
    std::sort(taken.begin(), taken.end(),
              [](const TakenFrame& a, const TakenFrame& b) { return a.sequence < b.sequence; });
    history_.insert(history_.end(), taken.begin(), taken.end());
    return taken;
}

bool CaptureWatch::waitPresentedAfter(double after, double timeout) {
    const double until = monotonicSeconds() + timeout;
    bool sawFresh = false;
    while (monotonicSeconds() < until) {
        for (const TakenFrame& frame : poll()) {
            if (sawFresh) return true;
            sawFresh = frame.stamp > after;
        }
        usleep(1000);
    }
    return false;
}
