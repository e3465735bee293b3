// The integers and tags a file's bytes hold.
#include "file_bytes.h"

// Builds unsigned integers from bytes at an offset and matches tags there. The integer readers do
// not check the length, so the caller must; startsWith does, and is false for bytes too short.
uint32_t littleEndian32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

uint64_t bigEndian(const std::string& bytes, size_t at, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

bool startsWith(const std::string& bytes, const std::string& prefix, size_t at) {
    return bytes.size() >= at + prefix.size() && bytes.compare(at, prefix.size(), prefix) == 0;
}
