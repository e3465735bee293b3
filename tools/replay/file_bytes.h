// A file's bytes read where its headers say, and the integers and tags they hold, for the walks over a clip's containers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

// Chunks and boxes looked at in all: a damaged file ends the walk, it does
// not prolong it.
constexpr int kMaxEntries = 100000;

class FileBytes {
public:
    FileBytes(const std::string& path, uint64_t size) : in_(path, std::ios::binary), size_(size) {}
    bool opened() const { return in_.is_open(); }
    uint64_t size() const { return size_; }
    // Up to count bytes from offset at; fewer at the end of the file.
    std::string at(uint64_t offset, size_t count) {
        std::string bytes;
        if (offset >= size_) {
            return bytes;
        }
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        bytes.resize(count);
        in_.read(&bytes[0], static_cast<std::streamsize>(count));
        bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in_.gcount(), 0)));
        return bytes;
    }

private:
    std::ifstream in_;
    uint64_t size_;
};

uint32_t littleEndian32(const std::string& bytes, size_t at);
uint64_t bigEndian(const std::string& bytes, size_t at, int count);
bool startsWith(const std::string& bytes, const std::string& prefix, size_t at = 0);
