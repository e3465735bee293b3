// Test stand-in camera: preloaded into camtrack, it plays frame files as a V4L2 capture device at /dev/video0.
//
// What it plays and how are set through the environment: the frames in frame_files.cpp, the camera's format,
// clock, faults and signals in camera_settings.cpp. The same library logs what the program does
// (event_log.cpp), saves its screen (screen_capture.cpp) and watches its presentation (presentation.cpp).
// standinFramesHanded() counts the frames the application has received (the joystick stand-in
// keys its button script on it).
//
// Of libc, only open, ioctl, select and close are taken over: the device fd is a memfd that holds the buffers, so
// mmap, munmap and poll on it are the kernel's own, and a memfd always polls ready. As a driver's buffers,
// it is written past the program's file-size limit (RLIMIT_FSIZE), which then fails only the program's own writes.

// The libc symbols are defined here under their own names: no fortified or
// 64-bit-offset redirections of them.
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS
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
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_settings.h"
#include "event_log.h"
#include "frame_files.h"
#include "interpose.h"
#include "screen_capture.h"

namespace {

using standin::fail;
using standin::logEvent;
using standin::monotonicMs;
using standin::nextFunction;
using standin::Settings;
using standin::settings;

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

std::mutex mutex;
Camera cam;
std::atomic<int> cameraFd{-1};
std::atomic<int> handed{0};

size_t stride() { return standin::stride(cam.width); }
size_t imageSize() { return standin::imageSize(cam.width, cam.height); }

double realtimeMs() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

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

// Copies a frame file into buffer `index` of the device. Returns the bytes used, or -1.
long fillBuffer(int fd, const std::string& path, unsigned index) {
    std::vector<unsigned char> bytes;
    const long used = standin::readFrame(path, cam.width, cam.height, bytes);
    if (used <= 0) return used;
    const ssize_t written =
        pastFileSizeLimit([&] { return pwrite(fd, bytes.data(), size_t(used), off_t(index * cam.bufferSpan)); });
    return written == ssize_t(used) ? used : -1;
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

// Fills in a dequeued buffer: frame N of the application, from FILL, USED bytes.
void handOut(v4l2_buffer* b, int n, const Filled& fill, long used, bool clocked) {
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
    if (!cam.throwaway) standin::captureBeforeFrame(n, now);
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
    handOut(b, n, fill, used, clocked);
    return 0;
}

// cameraIoctl's requests, each on the request's own structure.

int queryCapabilities(v4l2_capability* c) {
    *c = v4l2_capability();
    std::strcpy(reinterpret_cast<char*>(c->driver), "standin");
    std::strcpy(reinterpret_cast<char*>(c->card), "camtrack test camera");
    std::strcpy(reinterpret_cast<char*>(c->bus_info), "platform:standin");
    c->version = 0x060100;
    c->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    c->capabilities = c->device_caps | V4L2_CAP_DEVICE_CAPS;
    return 0;
}

int enumerateFormats(v4l2_fmtdesc* d) {
    if (d->index != 0 || d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
    const unsigned format = settings().format;
    std::strcpy(reinterpret_cast<char*>(d->description),
                format == V4L2_PIX_FMT_MJPEG ? "Motion-JPEG" : format == V4L2_PIX_FMT_YUYV ? "YUYV 4:2:2" : "BGR24");
    d->pixelformat = format;
    d->flags = format == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
    return 0;
}

// G_FMT, S_FMT and TRY_FMT. A fixed-mode sensor: whatever size and format is asked, the answer is its one
// format at the frames' size.
int answerFormat(unsigned long request, v4l2_format* f) {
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

// G_PARM and S_PARM.
int answerStreamParameters(v4l2_streamparm* s) {
    if (s->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
    s->parm.capture = v4l2_captureparm();
    s->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
    // Clocked: its rate. Otherwise a nominal 30 fps; the frames come as fast as they are asked for.
    const double fps = settings().periodMs > 0 ? 1e3 / settings().periodMs : 30;
    s->parm.capture.timeperframe = {1000, unsigned(fps * 1000 + 0.5)};
    s->parm.capture.readbuffers = 2;
    return 0;
}

int getInput(int* index) {
    *index = 0;
    return 0;
}

int enumerateInputs(v4l2_input* in) {
    if (in->index != 0) return fail(EINVAL);
    unsigned index = in->index;
    *in = v4l2_input();
    in->index = index;
    std::strcpy(reinterpret_cast<char*>(in->name), "Camera");
    in->type = V4L2_INPUT_TYPE_CAMERA;
    return 0;
}

int requestBuffers(int fd, v4l2_requestbuffers* r) {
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
    if (fstat(fd, &st) == 0 && st.st_size < need && pastFileSizeLimit([&] { return ftruncate(fd, need); }) != 0)
        return fail(ENOMEM);
    r->count = cam.nbuffers;
    r->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
    return 0;
}

int queryBuffer(v4l2_buffer* b) {
    if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->index >= cam.nbuffers) return fail(EINVAL);
    describe(b, b->index);
    return 0;
}

int queueBuffer(v4l2_buffer* b) {
    if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP || b->index >= cam.nbuffers)
        return fail(EINVAL);
    if (std::find(cam.queued.begin(), cam.queued.end(), b->index) != cam.queued.end()) return fail(EINVAL);
    advanceClock(monotonicMs());  // ticks before this one could not use the buffer
    cam.queued.push_back(b->index);
    describe(b, b->index);
    return 0;
}

int dequeueBuffer(int fd, v4l2_buffer* b) {
    if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
    return dequeue(fd, b);
}

int streamOn(int type) {
    if (type != V4L2_BUF_TYPE_VIDEO_CAPTURE || !cam.nbuffers) return fail(EINVAL);
    if (!cam.streaming) {
        cam.throwaway = true;
        cam.startMs = monotonicMs();
    }
    cam.streaming = true;
    return 0;
}

// Also what closing the device does to its queues.
void stopStreaming() {
    cam.streaming = false;
    cam.queued.clear();
    cam.filled.clear();
}

int streamOff(int type) {
    if (type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
    stopStreaming();
    return 0;
}

int cameraIoctl(int fd, unsigned long request, void* arg) {
    switch (request) {
    case VIDIOC_QUERYCAP: return queryCapabilities(static_cast<v4l2_capability*>(arg));
    case VIDIOC_ENUM_FMT: return enumerateFormats(static_cast<v4l2_fmtdesc*>(arg));
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT: return answerFormat(request, static_cast<v4l2_format*>(arg));
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: return answerStreamParameters(static_cast<v4l2_streamparm*>(arg));
    case VIDIOC_G_INPUT: return getInput(static_cast<int*>(arg));
    case VIDIOC_S_INPUT: return *static_cast<int*>(arg) == 0 ? 0 : fail(EINVAL);
    case VIDIOC_ENUMINPUT: return enumerateInputs(static_cast<v4l2_input*>(arg));
    case VIDIOC_REQBUFS: return requestBuffers(fd, static_cast<v4l2_requestbuffers*>(arg));
    case VIDIOC_QUERYBUF: return queryBuffer(static_cast<v4l2_buffer*>(arg));
    case VIDIOC_QBUF: return queueBuffer(static_cast<v4l2_buffer*>(arg));
    case VIDIOC_DQBUF: return dequeueBuffer(fd, static_cast<v4l2_buffer*>(arg));
    case VIDIOC_STREAMON: return streamOn(*static_cast<int*>(arg));
    case VIDIOC_STREAMOFF: return streamOff(*static_cast<int*>(arg));
    case VIDIOC_QUERYCTRL:
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL: return fail(EINVAL);  // no controls: brightness, exposure and the like read as unsupported
    default: return fail(ENOTTY);             // what the V4L2 core answers for ioctls a driver lacks
    }
}

int openCamera(int flags) {
    const char* source = std::getenv("STANDIN_CAMERA_FRAMES");
    if (!source) return fail(ENOENT);
    std::lock_guard<std::mutex> lock(mutex);
    if (cameraFd.load() >= 0) return fail(EBUSY);
    if (cam.frames.empty() && !standin::loadFrameList(source, cam.frames, cam.width, cam.height)) return fail(EIO);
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

// What a wait of select() on the camera does before sleeping: the time to the next frame (as msUntilFrame),
// and the signals of a stall's first wait; true in RAISE_NOW for the one to raise in the program's thread.
double checkBeforeWait(bool& raiseNow) {
    std::lock_guard<std::mutex> lock(mutex);
    const double wait = msUntilFrame(monotonicMs());
    static bool signalled = false;
    if (wait < 0 && stalled() && !signalled && settings().signal) {
        signalled = true;
        if (settings().signalWhen == Settings::kAtStall) signalLater(settings().signal);
        raiseNow = settings().signalWhen == Settings::kAtWait;
    }
    return wait;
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
        bool raiseNow = false;
        const double wait = checkBeforeWait(raiseNow);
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
        stopStreaming();
        cam.nbuffers = 0;
        cameraFd.store(-1);
        logEvent("camera closed");
    }
    return real(fd);
}

}  // extern "C"
