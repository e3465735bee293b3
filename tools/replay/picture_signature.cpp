// The picture formats a file's first bytes name.
#include "picture_signature.h"

#include <cctype>

#include "file_bytes.h"

// Names a picture format from its leading bytes alone, without checking that the rest is whole.
// Head must hold 12 bytes for WebP to be told, as its tag follows RIFF's size field.
bool pngSignature(const std::string& bytes) {
    return startsWith(bytes, "\x89PNG");
}

const char* pictureFormat(const std::string& head) {
    if (pngSignature(head)) {
        return "PNG";
    }
    if (startsWith(head, "\xff\xd8\xff")) {
        return "JPEG";
    }
    if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
        std::isspace(static_cast<unsigned char>(head[2]))) {
        return "PPM";
    }
    if (startsWith(head, "BM")) {
        return "BMP";
    }
    return nullptr;
}

const char* unreadPictureFormat(const std::string& head) {
    if (startsWith(head, "GIF8")) {
        return "GIF";
    }
    // The explicit length 4 keeps the NUL, which would otherwise end the string after "MM".
    if (startsWith(head, "II*") || startsWith(head, std::string("MM\0*", 4))) {
        return "TIFF";
    }
    if (startsWith(head, "RIFF") && startsWith(head, "WEBP", 8)) {
        return "WebP";
    }
    return nullptr;
}
