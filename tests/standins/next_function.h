// The definition of a symbol that a preloaded stand-in hides: libc's, SDL's, or the other stand-in's.
#pragma once

#include <dlfcn.h>

// File-local in each stand-in: with two preloaded, a shared definition would make
// RTLD_NEXT count from the wrong library.
namespace standin {
namespace {

template <typename F>
F nextFunction(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace
}  // namespace standin
