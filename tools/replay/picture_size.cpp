// The size a JPEG, PNG, PBM/PGM/PPM/PAM or BMP picture declares in its header, read before anything decodes it.
#include "picture_size.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

// A longer run of digits is read as this many: past any bound, and never
// past 64 bits.
constexpr uint64_t kLargestDeclared = 999999999999999999;

uint64_t bigEndian(const std::string& bytes, size_t at, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

int64_t littleEndianSigned(const std::string& bytes, size_t at, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    const uint64_t sign = uint64_t(1) << (8 * count - 1);
    return static_cast<int64_t>(value ^ sign) - static_cast<int64_t>(sign);
}

bool isFrameHeader(unsigned char marker) {
    // SOF0 to SOF15 but DHT (c4), JPG (c8) and DAC (cc), which libjpeg does
    // not take as frame headers.
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// libjpeg reads markers in order up to the first scan and takes the first
// frame header's size (a second one is an error); bytes between segments
// that are no marker it passes over, as here, and a segment's length under
// 2 skips just the length.
DeclaredSize jpegSize(const std::string& bytes) {
    size_t at = 2;
    while (at < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) != 0xff) {
            ++at;
            continue;
        }
        while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xff) {
            ++at;  // fill bytes
        }
        if (at >= bytes.size()) {
            break;
        }
        const unsigned char marker = static_cast<unsigned char>(bytes[at++]);
        if (marker == 0x00) {
            continue;  // a stuffed 0xff, no marker: passed over too
        }
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            continue;  // no length follows
        }
        if (marker == 0xd9 || marker == 0xda || at + 2 > bytes.size()) {
            break;  // the image's end or its first scan, before any frame header
        }
        const uint64_t length = bigEndian(bytes, at, 2);
        if (isFrameHeader(marker)) {
            if (length < 7 || at + 7 > bytes.size()) {
                break;
            }
            return {true, bigEndian(bytes, at + 5, 2), bigEndian(bytes, at + 3, 2)};
        }
        at += std::max<uint64_t>(length, 2);  // libjpeg skips no less than the length field
    }
    return {};
}

DeclaredSize pngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0) {
        return {};
    }
    return {true, bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4)};
}

// PNM headers: whitespace and comments from '#' to the line's end between
// the fields, as OpenCV's reader skips them.
class HeaderText {
public:
    HeaderText(const std::string& bytes, size_t at) : bytes_(bytes), at_(at) {}
    std::string word() {
        while (at_ < bytes_.size()) {
            const unsigned char c = static_cast<unsigned char>(bytes_[at_]);
            if (c == '#') {
                while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') {
                    ++at_;
                }
            } else if (std::isspace(c)) {
                ++at_;
            } else {
                break;
            }
        }
        const size_t start = at_;
        while (at_ < bytes_.size() && !std::isspace(static_cast<unsigned char>(bytes_[at_])) &&
               bytes_[at_] != '#') {
            ++at_;
        }
        return bytes_.substr(start, at_ - start);
    }

private:
    const std::string& bytes_;
    size_t at_;
};

// A field's value; false for anything but up to 18 decimal digits.
bool fieldValue(const std::string& word, uint64_t& value) {
    if (word.empty() || word.size() > 18 || word.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::strtoull(word.c_str(), nullptr, 10);
    return true;
}

// A PNM header's number as OpenCV's reader takes it: whitespace and comments
// skipped, then the digits up to the first other byte, whatever it is (so
// "640x480" is a width of 640 and a height of 480); false where the reader
// stops with an error.
bool pnmNumber(const std::string& bytes, size_t& at, uint64_t& value) {
    while (at < bytes.size() && !std::isdigit(static_cast<unsigned char>(bytes[at]))) {
        const unsigned char c = static_cast<unsigned char>(bytes[at]);
        if (c == '#') {
            while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') {
                ++at;
            }
        } else if (!std::isspace(c)) {
            return false;
        }
        ++at;
    }
    if (at >= bytes.size()) {
        return false;
    }
    value = 0;
    for (; at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])); ++at) {
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(bytes[at] - '0'), kLargestDeclared);
    }
    ++at;  // the byte that ended the digits is the reader's too
    return true;
}

DeclaredSize pnmSize(const std::string& bytes) {
    size_t at = 2;
    DeclaredSize size;
    size.known = pnmNumber(bytes, at, size.width) && pnmNumber(bytes, at, size.height);
    return size.known ? size : DeclaredSize{};
}

// PAM: "WIDTH w" and "HEIGHT h" lines among others, up to ENDHDR.
DeclaredSize pamSize(const std::string& bytes) {
    HeaderText text(bytes, 2);
    DeclaredSize size;
    bool width = false;
    bool height = false;
    for (int fields = 0; fields < 64; ++fields) {
        const std::string word = text.word();
        if (word.empty() || word == "ENDHDR") {
            break;
        }
        if (word == "WIDTH") {
            width = fieldValue(text.word(), size.width);
        } else if (word == "HEIGHT") {
            height = fieldValue(text.word(), size.height);
        }
    }
    size.known = width && height;
    return size.known ? size : DeclaredSize{};
}

// The information header's size tells the old 16-bit fields from the 32-bit
// ones; a negative height is a picture stored top down.
DeclaredSize bmpSize(const std::string& bytes) {
    if (bytes.size() < 26) {
        return {};
    }
    if (littleEndianSigned(bytes, 14, 4) == 12) {
        return {true, static_cast<uint64_t>(littleEndianSigned(bytes, 18, 2) & 0xffff),
                static_cast<uint64_t>(littleEndianSigned(bytes, 20, 2) & 0xffff)};
    }
    const int64_t width = littleEndianSigned(bytes, 18, 4);
    const int64_t height = littleEndianSigned(bytes, 22, 4);
    return {true, static_cast<uint64_t>(std::llabs(width)), static_cast<uint64_t>(std::llabs(height))};
}

}  // namespace

DeclaredSize declaredSize(const std::string& bytes) {
    if (bytes.compare(0, 3, "\xff\xd8\xff") == 0) {
        return jpegSize(bytes);
    }
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
        return pngSize(bytes);
    }
    if (bytes.size() >= 3 && bytes[0] == 'P' && std::isspace(static_cast<unsigned char>(bytes[2]))) {
        if (bytes[1] >= '1' && bytes[1] <= '6') {
            return pnmSize(bytes);
        }
        if (bytes[1] == '7') {
            return pamSize(bytes);
        }
    }
    if (bytes.compare(0, 2, "BM") == 0) {
        return bmpSize(bytes);
    }
    return {};
}
