// What both stand-ins need to take over libc calls: the next definition of a symbol, and the open family.
#pragma once

#include <cerrno>
#include <cstdarg>

#include <fcntl.h>
#include <sys/types.h>

#include "next_function.h"

// File-local in each stand-in, as nextFunction is.
namespace standin {
namespace {

int fail(int e) {
    errno = e;
    return -1;
}

// One call of open, open64, openat or openat64, with its optional mode read.
struct OpenCall {
    const char* name;  // which of the four
    bool at;           // openat or openat64: dirfd is meaningful
    int dirfd;
    const char* path;
    int flags;
    mode_t mode;
};

// Passes the call on to the definition the stand-in hides.
int openNext(const OpenCall& call) {
    if (call.at) {
        return nextFunction<int (*)(int, const char*, int, ...)>(call.name)(call.dirfd, call.path,
                                                                             call.flags, call.mode);
    }
    return nextFunction<int (*)(const char*, int, ...)>(call.name)(call.path, call.flags, call.mode);
}

mode_t modeArg(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(ap, int)) : 0;
}

// Passes an ioctl on to the definition the stand-in hides.
int ioctlNext(int fd, unsigned long request, void* arg) {
    static const auto next = nextFunction<int (*)(int, unsigned long, ...)>("ioctl");
    return next(fd, request, arg);
}

}  // namespace
}  // namespace standin

// The macros below call interposedOpen(const standin::OpenCall&) and
// interposedIoctl(int fd, unsigned long request, void* arg), which each
// stand-in defines in its own anonymous namespace: they answer the calls it
// serves and pass the rest on with openNext and ioctlNext. File-local, so two
// stand-ins preloaded together keep their own.

#define STANDIN_DEFINE_OPEN(NAME)                                                  \
    extern "C" int NAME(const char* path, int flags, ...) {                        \
        va_list ap;                                                                \
        va_start(ap, flags);                                                       \
        const mode_t mode = standin::modeArg(flags, ap);                           \
        va_end(ap);                                                                \
        return interposedOpen({#NAME, false, AT_FDCWD, path, flags, mode});        \
    }

#define STANDIN_DEFINE_OPENAT(NAME)                                                \
    extern "C" int NAME(int dirfd, const char* path, int flags, ...) {             \
        va_list ap;                                                                \
        va_start(ap, flags);                                                       \
        const mode_t mode = standin::modeArg(flags, ap);                           \
        va_end(ap);                                                                \
        return interposedOpen({#NAME, true, dirfd, path, flags, mode});            \
    }

// Takes over all four; used once per stand-in, at file scope.
#define STANDIN_INTERPOSE_OPENS   \
    STANDIN_DEFINE_OPEN(open)     \
    STANDIN_DEFINE_OPEN(open64)   \
    STANDIN_DEFINE_OPENAT(openat) \
    STANDIN_DEFINE_OPENAT(openat64)

// Takes over ioctl, whose one optional argument every request here passes as
// a pointer; used once per stand-in, at file scope.
#define STANDIN_INTERPOSE_IOCTL                                                    \
    extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {           \
        va_list ap;                                                                \
        va_start(ap, request);                                                     \
        void* const arg = va_arg(ap, void*);                                       \
        va_end(ap);                                                                \
        return interposedIoctl(fd, request, arg);                                  \
    }
