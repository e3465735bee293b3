// The size a JPEG, PNG, PBM/PGM/PPM/PAM or BMP picture declares in its header, read before anything decodes it.
#pragma once

#include <cstdint>
#include <string>

struct DeclaredSize {
    bool known = false;  // false: no format known here, or a header cut short
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t pixels() const { return width * height; }
};

// What bytes, a whole picture file or the start of one, say of its size: a
// JPEG's first frame header (SOFn), a PNG's IHDR, the PNM header's fields, a
// BMP's information header.
DeclaredSize declaredSize(const std::string& bytes);
