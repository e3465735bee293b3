// Test stand-in camera: preloaded into camtrack, it plays frame files as a V4L2 capture device at /dev/video0.
//
// Environment:
//   STANDIN_CAMERA_FRAMES  a directory (its *.ppm files, in name order) or a list file naming one frame file
//                          a line (relative to the list's directory; blank lines and '#' lines skipped).
//                          Unset: there is no /dev/video0 (ENOENT).
//   STANDIN_CAPTURE_DIR    optional. Just before application frame N is handed out, the X screen of $DISPLAY
//                          is saved as before_frame_NNN.ppm (it shows what frame N-1 produced; N = 0 shows the
//                          start-up picture) and "N <CLOCK_MONOTONIC ms>" goes into frame_times.txt.
//                          SDL_Quit saves at_quit.ppm before the real SDL_Quit runs.
//   STANDIN_CAMERA_FORMAT  BGR24 (default): the frames are PPM files. YUYV or MJPG: the camera offers only that
//                          format, as common USB cameras do, and each frame file's bytes are handed out as they
//                          are (a zero-length or damaged .jpg file is a damaged frame); the size is
//                          STANDIN_CAMERA_SIZE (WxH, default 320x240).
//   STANDIN_CAMERA_FPS     optional. The camera runs on its own clock from STREAMON: tick k fills the oldest
//                          buffer the application has queued with frame k of the list, time-stamped at the tick,
//                          or is lost when none is queued, as a kernel driver does. select() on the device waits
//                          for the next filled buffer. Without it every dequeue gets the next frame at once,
//                          time-stamped on the wall clock (CLOCK_REALTIME) instead of CLOCK_MONOTONIC.
//   STANDIN_CAMERA_FAULT   optional. "enodev@N": once the application has N frames, dequeuing fails with ENODEV
//                          (unplugged). "stall@N": once it has N frames, no more come and select() waits out its
//                          time-out.
//   STANDIN_CAMERA_SIGNAL  optional. "S@N": signal S is raised in the process as frame N is handed out, before
//                          the dequeue returns; "S@open": as /dev/video0 is opened; "S@stall": sent to the process
//                          from another thread 100 ms into the first wait of a stall; "S@wait": raised in the
//                          program's thread by select() itself as the first wait of a stall begins, after every
//                          check the program could make before waiting; "S@N+poll": raised at
//                          the first SDL_JoystickUpdate (the quit-button poll after the frame step) after
//                          frame N; it needs a joystick.
//   STANDIN_SLOW_FLIP_MS   optional. Every SDL_UpdateRects and SDL_Flip the program calls takes this long: a
//                          loop as slow as on an emulated board.
//   STANDIN_EVENT_LOG      optional file: one line per event, "<CLOCK_MONOTONIC ms> <event>": "frame N K TK"
//                          (application frame N is tick K's, time-stamped TK ms), "signal S", "update"
//                          (SDL_UpdateRects), "flip" (SDL_Flip), "free surface"
//                          (SDL_FreeSurface), "SDL_Quit", "camera closed", "wait interrupted", "wait timed out"
//                          (how a select() on the camera that had to wait ended, when not with a frame). "update"
//                          and "flip" are the program's own calls, not those SDL makes inside SDL_SetVideoMode,
//                          SDL_Flip or SDL_UpdateRects.
//
// Frames are binary PPM (P6, maxval 255): cv::imwrite writes it and a test can write it by hand.
// Every frame must have the first frame's size, and that is the size the camera reports whatever is asked.
// standinFramesHanded() counts the frames the application has received (the joystick stand-in
// keys its button script on it).
//
// Only open, ioctl, select and close are taken over: the device fd is a memfd that holds the buffers, so
// mmap, munmap and poll on it are the kernel's own, and a memfd always polls ready. As a driver's buffers,
// it is written past the program's file-size limit (RLIMIT_FSIZE), which then fails only the program's own writes.

// The libc symbols are defined here under their own names: no fortified or
// 64-bit-offset redirections of them.
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <linux/videodev2.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interpose.h"

namespace {

using standin::fail;
using standin::nextFunction;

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

// A buffer the camera has filled: which frame of the list, and when.
struct Filled {
    unsigned index;
    unsigned tick;
    double ms;
};

struct Camera {
    std::vector<std::string> frames;
    int width = 0, height = 0;
    unsigned nbuffers = 0;
    size_t bufferSpan = 0;  // page-aligned distance between buffers in the memfd
    std::deque<unsigned> queued;
    std::deque<Filled> filled;  // clocked only: filled and not yet dequeued, oldest first
    bool streaming = false;
    bool throwaway = false;  // next DQBUF is the one OpenCV drops after STREAMON
    unsigned sequence = 0;
    double startMs = 0;      // clocked: STREAMON
    unsigned nextTick = 0;   // clocked: the first tick not yet played
};

// What the environment asks of the camera, read once.
struct Settings {
    unsigned format = V4L2_PIX_FMT_BGR24;
    int width = 320, height = 240;  // raw formats only; PPM frames carry their size
    double periodMs = 0;            // 0: not clocked
    enum { kNone, kEnodev, kStall } fault = kNone;
    int faultAt = 0;
    int signal = 0;
    enum { kAtFrame, kAtPoll, kAtOpen, kAtStall, kAtWait } signalWhen = kAtFrame;
    int signalAt = 0;
};

const Settings& settings() {
    static const Settings s = [] {
        Settings s;
        if (const char* f = std::getenv("STANDIN_CAMERA_FORMAT")) {
            if (std::strcmp(f, "YUYV") == 0) s.format = V4L2_PIX_FMT_YUYV;
            if (std::strcmp(f, "MJPG") == 0) s.format = V4L2_PIX_FMT_MJPEG;
        }
        if (const char* z = std::getenv("STANDIN_CAMERA_SIZE")) std::sscanf(z, "%dx%d", &s.width, &s.height);
        if (const char* r = std::getenv("STANDIN_CAMERA_FPS")) s.periodMs = std::atof(r) > 0 ? 1e3 / std::atof(r) : 0;
        char what[16] = {0};
        if (const char* f = std::getenv("STANDIN_CAMERA_FAULT")) {
            if (std::sscanf(f, "%15[a-z]@%d", what, &s.faultAt) == 2) {
                if (std::strcmp(what, "enodev") == 0) s.fault = Settings::kEnodev;
                if (std::strcmp(what, "stall") == 0) s.fault = Settings::kStall;
            }
        }
        if (const char* g = std::getenv("STANDIN_CAMERA_SIGNAL")) {
            char when[16] = {0};
            if (std::sscanf(g, "%d@%15s", &s.signal, when) == 2) {
                if (std::strcmp(when, "open") == 0)
                    s.signalWhen = Settings::kAtOpen;
                else if (std::strcmp(when, "stall") == 0)
                    s.signalWhen = Settings::kAtStall;
                else if (std::strcmp(when, "wait") == 0)
                    s.signalWhen = Settings::kAtWait;
                else {
                    s.signalAt = std::atoi(when);
                    if (std::strstr(when, "+poll")) s.signalWhen = Settings::kAtPoll;
                }
            }
        }
        return s;
    }();
    return s;
}

bool rawFrames() { return settings().format != V4L2_PIX_FMT_BGR24; }

std::mutex mutex;
Camera cam;
std::atomic<int> cameraFd{-1};
std::atomic<int> handed{0};
std::atomic<bool> inSdlQuit{false};
thread_local bool inSdlCall = false;  // inside an SDL call whose presentation calls are SDL's own

// Rows are padded to 4 bytes: OpenCV 4.6 copies a BGR24 buffer as-is into an IplImage, whose rows are
// 4-byte aligned, and ignores bytesperline, so unpadded rows of a width not divisible by 4 come out skewed.
size_t stride() {
    if (settings().format == V4L2_PIX_FMT_YUYV) return size_t(cam.width) * 2;
    if (settings().format == V4L2_PIX_FMT_MJPEG) return 0;  // compressed: no lines
    return (size_t(cam.width) * 3 + 3) & ~size_t(3);
}
// The buffer size; a Motion-JPEG frame gets room for an uncompressed one.
size_t imageSize() {
    return settings().format == V4L2_PIX_FMT_MJPEG ? size_t(cam.width) * cam.height * 3 : stride() * cam.height;
}

double monotonicMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double realtimeMs() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void logEvent(const char* format, ...) {
    static FILE* log = [] {
        const char* path = std::getenv("STANDIN_EVENT_LOG");
        return path ? std::fopen(path, "w") : nullptr;
    }();
    if (!log) return;
    std::fprintf(log, "%.3f ", monotonicMs());
    va_list ap;
    va_start(ap, format);
    std::vfprintf(log, format, ap);
    va_end(ap);
    std::fputc('\n', log);
    std::fflush(log);
}

// Logs one of the program's presentation calls, slowed as asked.
void presented(const char* call) {
    static const double slowMs = std::getenv("STANDIN_SLOW_FLIP_MS") ? std::atof(std::getenv("STANDIN_SLOW_FLIP_MS")) : 0;
    logEvent("%s", call);
    if (slowMs > 0) {
        timespec pause{time_t(slowMs / 1e3), long(std::fmod(slowMs, 1e3) * 1e6)};
        nanosleep(&pause, nullptr);
    }
}

bool loadFrameList(const char* source) {
    std::vector<std::string> names;
    struct stat st;
    if (stat(source, &st) != 0) {
        std::fprintf(stderr, "camera_standin: STANDIN_CAMERA_FRAMES %s: %s\n", source, std::strerror(errno));
        return false;
    }
    std::string base = source;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = opendir(source)) {
            while (dirent64* e = readdir64(d)) {  // large inode numbers on 32-bit too
                std::string n = e->d_name;
                if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ppm") == 0) names.push_back(base + "/" + n);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
    } else if (FILE* list = std::fopen(source, "r")) {
        std::string dir = base.find('/') == std::string::npos ? "." : base.substr(0, base.rfind('/'));
        char line[4096];
        while (std::fgets(line, sizeof line, list)) {
            std::string n = line;
            while (!n.empty() && std::isspace(static_cast<unsigned char>(n.back()))) n.pop_back();
            if (n.empty() || n[0] == '#') continue;
            names.push_back(n[0] == '/' ? n : dir + "/" + n);
        }
        std::fclose(list);
    }
    if (names.empty()) {
        std::fprintf(stderr, "camera_standin: STANDIN_CAMERA_FRAMES %s names no frames\n", source);
        return false;
    }
    if (rawFrames()) {
        cam.width = settings().width;
        cam.height = settings().height;
        cam.frames = names;
        return true;
    }
    for (const std::string& n : names) {
        int w, h;
        FILE* f = openPpm(n, w, h);
        if (!f) return false;
        std::fclose(f);
        if (cam.frames.empty()) {
            cam.width = w;
            cam.height = h;
        } else if (w != cam.width || h != cam.height) {
            std::fprintf(stderr, "camera_standin: %s is %dx%d, the first frame is %dx%d\n", n.c_str(), w, h,
                         cam.width, cam.height);
            cam.frames.clear();
            return false;
        }
        cam.frames.push_back(n);
    }
    return true;
}

// Copies a raw frame file into buffer `index` as it is; returns its length, or -1.
// A device's buffers are the driver's memory, not a file of the program: a file-size limit (RLIMIT_FSIZE,
// which a test sets to make the program's own writes fail) does not reach them. Not for the clocked camera,
// whose thread would lift the limit under the program's writes.
template <typename Write>
auto pastFileSizeLimit(Write write) {
    rlimit saved{};
    const bool lift = getrlimit(RLIMIT_FSIZE, &saved) == 0 && saved.rlim_cur != saved.rlim_max;
    if (lift) {
        rlimit lifted = saved;
        lifted.rlim_cur = saved.rlim_max;
        setrlimit(RLIMIT_FSIZE, &lifted);
    }
    const auto result = write();
    if (lift) setrlimit(RLIMIT_FSIZE, &saved);
    return result;
}

ssize_t bufferWrite(int fd, const void* bytes, size_t n, off_t at) {
    return pastFileSizeLimit([&] { return pwrite(fd, bytes, n, at); });
}

long fillRawBuffer(int fd, const std::string& path, unsigned index) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "camera_standin: %s: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    std::vector<unsigned char> bytes(imageSize() + 1);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (n > imageSize()) {
        std::fprintf(stderr, "camera_standin: %s is larger than a buffer\n", path.c_str());
        return -1;
    }
    return bufferWrite(fd, bytes.data(), n, off_t(index * cam.bufferSpan)) == ssize_t(n) ? long(n) : -1;
}

// Copies a frame file into buffer `index` of the device: a PPM as BGR24, a raw frame as it is. Returns the
// bytes used, or -1.
long fillBuffer(int fd, const std::string& path, unsigned index) {
    if (rawFrames()) return fillRawBuffer(fd, path, index);
    int w, h;
    FILE* f = openPpm(path, w, h);
    if (!f) return false;
    std::vector<unsigned char> pixels(imageSize());
    size_t row = size_t(w) * 3;
    bool ok = w == cam.width && h == cam.height;
    for (int y = 0; ok && y < h; ++y) {
        unsigned char* p = &pixels[y * stride()];
        ok = std::fread(p, 1, row, f) == row;
        for (size_t i = 0; i < row; i += 3) std::swap(p[i], p[i + 2]);
    }
    std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "camera_standin: %s: short or resized frame\n", path.c_str());
        return -1;
    }
    const bool written = bufferWrite(fd, pixels.data(), pixels.size(), off_t(index * cam.bufferSpan)) ==
                         ssize_t(pixels.size());
    return written ? long(pixels.size()) : -1;
}

unsigned channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = __builtin_ctzl(mask);
    return unsigned(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

void saveScreen(const std::string& path) {
    static Display* display = XOpenDisplay(nullptr);
    if (!display) {
        static bool told = false;
        if (!told)
            std::fprintf(stderr, "camera_standin: cannot open X display '%s'; no screen captures\n",
                         std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        told = true;
        return;
    }
    Window root = DefaultRootWindow(display);
    XWindowAttributes attr;
    XGetWindowAttributes(display, root, &attr);
    XImage* image = XGetImage(display, root, 0, 0, attr.width, attr.height, AllPlanes, ZPixmap);
    FILE* out = image ? std::fopen(path.c_str(), "wb") : nullptr;
    if (!out) {
        std::fprintf(stderr, "camera_standin: cannot capture the screen to %s\n", path.c_str());
        if (image) XDestroyImage(image);
        return;
    }
    std::fprintf(out, "P6\n%d %d\n255\n", attr.width, attr.height);
    std::vector<unsigned char> row(size_t(attr.width) * 3);
    for (int y = 0; y < attr.height; ++y) {
        for (int x = 0; x < attr.width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            row[x * 3] = channel(p, image->red_mask);
            row[x * 3 + 1] = channel(p, image->green_mask);
            row[x * 3 + 2] = channel(p, image->blue_mask);
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    std::fclose(out);
    XDestroyImage(image);
}

void beforeHandOut(int n, double nowMs) {
    const char* dir = std::getenv("STANDIN_CAPTURE_DIR");
    if (!dir) return;
    static FILE* times = nullptr;  // truncated once per run, so a reused directory holds this run only
    if (!times) times = std::fopen((std::string(dir) + "/frame_times.txt").c_str(), "w");
    if (times) {
        std::fprintf(times, "%d %.3f\n", n, nowMs);
        std::fflush(times);
    }
    char name[32];
    std::snprintf(name, sizeof name, "/before_frame_%03d.ppm", n);
    saveScreen(dir + std::string(name));
}

void describe(v4l2_buffer* b, unsigned index) {
    b->index = index;
    b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b->memory = V4L2_MEMORY_MMAP;
    b->length = unsigned(imageSize());
    b->m.offset = unsigned(index * cam.bufferSpan);
    b->flags = V4L2_BUF_FLAG_MAPPED |
               (settings().periodMs > 0 ? V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC : V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN);
    if (std::find(cam.queued.begin(), cam.queued.end(), index) != cam.queued.end())
        b->flags |= V4L2_BUF_FLAG_QUEUED;
}

// Clocked: plays every tick up to now into the queued buffers; a tick with none queued is lost.
void advanceClock(double now) {
    if (settings().periodMs <= 0 || !cam.streaming) return;
    for (;; ++cam.nextTick) {
        const double at = cam.startMs + cam.nextTick * settings().periodMs;
        if (at > now || cam.nextTick >= cam.frames.size()) return;
        if (!cam.queued.empty()) {
            cam.filled.push_back({cam.queued.front(), cam.nextTick, at});
            cam.queued.pop_front();
        }
    }
}

bool stalled() { return settings().fault == Settings::kStall && handed.load() >= settings().faultAt; }

// How long select() must wait for a frame from now: 0 when one is there, -1 when none will come.
double msUntilFrame(double now) {
    if (!cam.streaming || settings().fault == Settings::kEnodev) return 0;  // the dequeue answers at once
    if (stalled()) return -1;
    if (settings().periodMs <= 0) return 0;
    advanceClock(now);
    if (!cam.filled.empty() || cam.nextTick >= cam.frames.size()) return 0;  // a frame, or the end
    if (cam.queued.empty()) return -1;
    return cam.startMs + cam.nextTick * settings().periodMs - now;
}

void raiseSignal(int signal) {
    logEvent("signal %d", signal);
    raise(signal);
}

void signalLater(int signal) {
    std::thread([signal] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);  // so the process's own thread takes it
        timespec pause{0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        logEvent("signal %d", signal);
        kill(getpid(), signal);
    }).detach();
}

int dequeue(int fd, v4l2_buffer* b) {
    if (!cam.streaming) return fail(EINVAL);
    const int n = handed.load();
    const double now = monotonicMs();
    if (settings().fault == Settings::kEnodev && n >= settings().faultAt) return fail(ENODEV);
    if (stalled()) return fail(EAGAIN);
    advanceClock(now);
    const bool clocked = settings().periodMs > 0;
    const bool ended = clocked ? cam.filled.empty() && cam.nextTick >= cam.frames.size()
                               : n >= int(cam.frames.size());
    if (ended) {
        // OpenCV re-queues the buffer and retries an EIO unless the buffer says it is still queued.
        b->flags |= V4L2_BUF_FLAG_QUEUED;
        return fail(EIO);
    }
    if (clocked ? cam.filled.empty() : cam.queued.empty()) return fail(EAGAIN);
    if (!cam.throwaway) beforeHandOut(n, now);
    // Unclocked, the time stamp is the wall clock's, as from a driver without a clock of its own: the
    // application cannot tell a frame's age from it, so it takes every frame, however slow it is.
    const Filled fill = clocked ? cam.filled.front() : Filled{cam.queued.front(), unsigned(n), realtimeMs()};
    const long used = fillBuffer(fd, cam.frames[fill.tick], fill.index);
    if (used < 0) {
        b->flags |= V4L2_BUF_FLAG_QUEUED;
        return fail(EIO);
    }
    if (clocked)
        cam.filled.pop_front();
    else
        cam.queued.pop_front();
    // The throwaway is a copy of frame n, so the application's first frame is frame 0 of the list.
    if (cam.throwaway) {
        cam.throwaway = false;
    } else {
        handed.store(n + 1);
        logEvent("frame %d %u %.3f", n, fill.tick, fill.ms);
    }
    describe(b, fill.index);
    b->bytesused = unsigned(used);
    b->field = V4L2_FIELD_NONE;
    b->sequence = clocked ? fill.tick : cam.sequence++;
    b->timestamp.tv_sec = time_t(fill.ms / 1e3);
    b->timestamp.tv_usec = suseconds_t((fill.ms - b->timestamp.tv_sec * 1e3) * 1e3);
    const Settings& s = settings();
    if (!cam.throwaway && s.signal && s.signalWhen == Settings::kAtFrame && s.signalAt == n) raiseSignal(s.signal);
    return 0;
}

int cameraIoctl(int fd, unsigned long request, void* arg) {
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* c = static_cast<v4l2_capability*>(arg);
        *c = v4l2_capability();
        std::strcpy(reinterpret_cast<char*>(c->driver), "standin");
        std::strcpy(reinterpret_cast<char*>(c->card), "camtrack test camera");
        std::strcpy(reinterpret_cast<char*>(c->bus_info), "platform:standin");
        c->version = 0x060100;
        c->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        c->capabilities = c->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* d = static_cast<v4l2_fmtdesc*>(arg);
        if (d->index != 0 || d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        const unsigned format = settings().format;
        std::strcpy(reinterpret_cast<char*>(d->description),
                    format == V4L2_PIX_FMT_MJPEG ? "Motion-JPEG" : format == V4L2_PIX_FMT_YUYV ? "YUYV 4:2:2" : "BGR24");
        d->pixelformat = format;
        d->flags = format == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
        return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT: {
        // A fixed-mode sensor: whatever size and format is asked, the answer is its one format at the frames' size.
        auto* f = static_cast<v4l2_format*>(arg);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        if (request == VIDIOC_S_FMT && cam.nbuffers) return fail(EBUSY);
        v4l2_pix_format& p = f->fmt.pix;
        p = v4l2_pix_format();
        p.width = unsigned(cam.width);
        p.height = unsigned(cam.height);
        p.pixelformat = settings().format;
        p.field = V4L2_FIELD_NONE;
        p.bytesperline = unsigned(stride());
        p.sizeimage = unsigned(imageSize());
        p.colorspace = V4L2_COLORSPACE_SRGB;
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto* s = static_cast<v4l2_streamparm*>(arg);
        if (s->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        s->parm.capture = v4l2_captureparm();
        s->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        // Clocked: its rate. Otherwise a nominal 30 fps; the frames come as fast as they are asked for.
        const double fps = settings().periodMs > 0 ? 1e3 / settings().periodMs : 30;
        s->parm.capture.timeperframe = {1000, unsigned(fps * 1000 + 0.5)};
        s->parm.capture.readbuffers = 2;
        return 0;
    }
    case VIDIOC_G_INPUT:
        *static_cast<int*>(arg) = 0;
        return 0;
    case VIDIOC_S_INPUT:
        return *static_cast<int*>(arg) == 0 ? 0 : fail(EINVAL);
    case VIDIOC_ENUMINPUT: {
        auto* in = static_cast<v4l2_input*>(arg);
        if (in->index != 0) return fail(EINVAL);
        unsigned index = in->index;
        *in = v4l2_input();
        in->index = index;
        std::strcpy(reinterpret_cast<char*>(in->name), "Camera");
        in->type = V4L2_INPUT_TYPE_CAMERA;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
        if (cam.streaming && r->count) return fail(EBUSY);
        cam.streaming = false;  // count 0 frees the buffers and implies STREAMOFF
        cam.queued.clear();
        cam.filled.clear();
        cam.nbuffers = std::min(r->count, 16u);
        long page = sysconf(_SC_PAGESIZE);
        cam.bufferSpan = (imageSize() + page - 1) / page * page;
        struct stat st;
        off_t need = off_t(cam.nbuffers * cam.bufferSpan);
        // Never shrink: pages still mapped past a truncation would fault.
        if (fstat(fd, &st) == 0 && st.st_size < need &&
            pastFileSizeLimit([&] { return ftruncate(fd, need); }) != 0)
            return fail(ENOMEM);
        r->count = cam.nbuffers;
        r->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->index >= cam.nbuffers) return fail(EINVAL);
        describe(b, b->index);
        return 0;
    }
    case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP || b->index >= cam.nbuffers)
            return fail(EINVAL);
        if (std::find(cam.queued.begin(), cam.queued.end(), b->index) != cam.queued.end()) return fail(EINVAL);
        advanceClock(monotonicMs());  // ticks before this one could not use the buffer
        cam.queued.push_back(b->index);
        describe(b, b->index);
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
        return dequeue(fd, b);
    }
    case VIDIOC_STREAMON:
        if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE || !cam.nbuffers) return fail(EINVAL);
        if (!cam.streaming) {
            cam.throwaway = true;
            cam.startMs = monotonicMs();
        }
        cam.streaming = true;
        return 0;
    case VIDIOC_STREAMOFF:
        if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        cam.streaming = false;
        cam.queued.clear();
        cam.filled.clear();
        return 0;
    case VIDIOC_QUERYCTRL:
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL:
        return fail(EINVAL);  // no controls: brightness, exposure and the like read as unsupported
    default:
        return fail(ENOTTY);  // what the V4L2 core answers for ioctls a driver lacks
    }
}

int openCamera(int flags) {
    const char* source = std::getenv("STANDIN_CAMERA_FRAMES");
    if (!source) return fail(ENOENT);
    std::lock_guard<std::mutex> lock(mutex);
    if (cameraFd.load() >= 0) return fail(EBUSY);
    if (cam.frames.empty() && !loadFrameList(source)) return fail(EIO);
    int fd = memfd_create("standin-video0", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
    if (fd < 0) return -1;
    Camera fresh;
    fresh.frames.swap(cam.frames);
    fresh.width = cam.width;
    fresh.height = cam.height;
    fresh.nextTick = cam.nextTick;
    cam = fresh;  // a reopened camera goes on from the next frame, like a live one
    cameraFd.store(fd);
    static bool openedBefore = false;  // OpenCV may reopen the device while setting it up
    if (!openedBefore && settings().signal && settings().signalWhen == Settings::kAtOpen)
        raiseSignal(settings().signal);
    openedBefore = true;
    return fd;
}

bool isCamera(const char* path) { return path && std::strcmp(path, "/dev/video0") == 0; }

int interposedOpen(const standin::OpenCall& call) {
    return isCamera(call.path) ? openCamera(call.flags) : standin::openNext(call);
}

int interposedIoctl(int fd, unsigned long request, void* arg) {
    if (fd < 0 || fd != cameraFd.load()) return standin::ioctlNext(fd, request, arg);
    std::lock_guard<std::mutex> lock(mutex);
    return cameraIoctl(fd, request, arg);
}

}  // namespace

STANDIN_INTERPOSE_OPENS
STANDIN_INTERPOSE_IOCTL  // glibc declares ioctl noexcept (__THROW)

extern "C" {

int standinFramesHanded(void) { return handed.load(); }

// The camera's readiness on its own clock; other descriptors go to the real select.
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout) {
    static auto real = nextFunction<int (*)(int, fd_set*, fd_set*, fd_set*, timeval*)>("select");
    const int fd = cameraFd.load();
    if (fd < 0 || fd >= nfds || !readfds || !FD_ISSET(fd, readfds) || writefds || exceptfds || nfds != fd + 1)
        return real(nfds, readfds, writefds, exceptfds, timeout);
    const double deadline = timeout ? monotonicMs() + timeout->tv_sec * 1e3 + timeout->tv_usec / 1e3 : -1;
    for (;;) {
        double wait;
        bool raiseNow = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            wait = msUntilFrame(monotonicMs());
            static bool signalled = false;
            if (wait < 0 && stalled() && !signalled && settings().signal) {
                signalled = true;
                if (settings().signalWhen == Settings::kAtStall) signalLater(settings().signal);
                raiseNow = settings().signalWhen == Settings::kAtWait;
            }
        }
        // In the program's own thread, after every check it could make before waiting.
        if (raiseNow) raiseSignal(settings().signal);
        if (wait == 0) return 1;  // readfds holds just the camera, which is ready
        const double left = deadline < 0 ? -1 : deadline - monotonicMs();
        if (deadline >= 0 && left <= 0) {
            logEvent("wait timed out");
            FD_ZERO(readfds);
            return 0;
        }
        double sleepMs = wait < 0 ? left : (left < 0 ? wait : std::min(wait, left));
        if (sleepMs < 0) sleepMs = 1000;  // no frame and no time-out: wait in slices
        timeval slice{time_t(sleepMs / 1e3), suseconds_t(std::fmod(sleepMs, 1e3) * 1e3)};
        // Sleeps as a real wait on the device would, and like it ends early with EINTR on a signal.
        if (real(0, nullptr, nullptr, nullptr, &slice) < 0) {
            const int error = errno;
            logEvent("wait interrupted");
            errno = error;
            return -1;
        }
    }
}

int SDL_Flip(void* screen) {
    static auto real = nextFunction<int (*)(void*)>("SDL_Flip");
    if (inSdlCall) return real ? real(screen) : 0;
    presented("flip");
    inSdlCall = true;
    const int result = real ? real(screen) : 0;
    inSdlCall = false;
    return result;
}

// A full-screen mode is cleared and flipped by SDL_SetVideoMode itself.
void* SDL_SetVideoMode(int width, int height, int bpp, unsigned flags) {
    static auto real = nextFunction<void* (*)(int, int, int, unsigned)>("SDL_SetVideoMode");
    inSdlCall = true;
    void* screen = real ? real(width, height, bpp, flags) : nullptr;
    inSdlCall = false;
    return screen;
}

// SDL_Flip of a screen without a back buffer updates it through here too.
void SDL_UpdateRects(void* screen, int numrects, void* rects) {
    static auto real = nextFunction<void (*)(void*, int, void*)>("SDL_UpdateRects");
    if (inSdlCall) {
        if (real) real(screen, numrects, rects);
        return;
    }
    presented("update");
    inSdlCall = true;
    if (real) real(screen, numrects, rects);
    inSdlCall = false;
}

// The program's own frees only: SDL_Quit frees its surfaces through this too.
void SDL_FreeSurface(void* surface) {
    static auto real = nextFunction<void (*)(void*)>("SDL_FreeSurface");
    if (surface && !inSdlQuit.load()) logEvent("free surface");
    if (real) real(surface);
}

// The loop polls the quit buttons after the frame step and before presenting:
// a signal raised there comes after the frame was drawn and before it shows.
// (OpenCV is linked into the program, so its own calls cannot be seen here.)
void SDL_JoystickUpdate(void) {
    static auto real = nextFunction<void (*)(void)>("SDL_JoystickUpdate");
    const Settings& s = settings();
    static bool raised = false;
    if (!raised && s.signal && s.signalWhen == Settings::kAtPoll && handed.load() == s.signalAt + 1) {
        raised = true;
        raiseSignal(s.signal);
    }
    if (real) real();
}

int close(int fd) {
    static auto real = nextFunction<int (*)(int)>("close");
    if (fd >= 0 && fd == cameraFd.load()) {
        std::lock_guard<std::mutex> lock(mutex);
        cam.streaming = false;
        cam.queued.clear();
        cam.filled.clear();
        cam.nbuffers = 0;
        cameraFd.store(-1);
        logEvent("camera closed");
    }
    return real(fd);
}

void SDL_Quit(void) {
    static auto real = nextFunction<void (*)(void)>("SDL_Quit");
    logEvent("SDL_Quit");
    if (const char* dir = std::getenv("STANDIN_CAPTURE_DIR")) saveScreen(dir + std::string("/at_quit.ppm"));
    inSdlQuit.store(true);
    if (real) real();
    inSdlQuit.store(false);
}

}  // extern "C"
