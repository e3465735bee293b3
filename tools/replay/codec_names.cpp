// The video codecs AVI and QuickTime files name by FourCC, as the refusals word them.
#include "codec_names.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Turns a container's FourCC into the words of a refusal and tells whether it means Motion-JPEG.
// Both answers go through codecName, which cleans the code with fourccText, raises it to upper
// case and looks it up in kCodecs. A key in that table must therefore be upper case and without
// trailing spaces, or it can never match.
struct CodecName {
    const char* fourcc;
    const char* name;
};

// The FourCCs AVI and QuickTime files name common video codecs by, compared
// without regard to case.
const CodecName kCodecs[] = {
    {"MJPG", "Motion-JPEG"}, {"JPEG", "Motion-JPEG"}, {"MJPA", "Motion-JPEG"}, {"MJPB", "Motion-JPEG"},
    {"AVRN", "Motion-JPEG"}, {"H264", "H.264"},       {"X264", "H.264"},       {"AVC1", "H.264"},
    {"AVC3", "H.264"},       {"HEVC", "H.265"},       {"H265", "H.265"},       {"HVC1", "H.265"},
    {"HEV1", "H.265"},       {"FMP4", "MPEG-4 Part 2"}, {"XVID", "MPEG-4 Part 2"}, {"DIVX", "MPEG-4 Part 2"},
    {"DX50", "MPEG-4 Part 2"}, {"MP4V", "MPEG-4 Part 2"}, {"MP42", "MPEG-4 Part 2"}, {"MPG2", "MPEG-2"},
    {"MP2V", "MPEG-2"},      {"MPG1", "MPEG-1"},      {"AV01", "AV1"},         {"VP80", "VP8"},
    {"VP08", "VP8"},         {"VP90", "VP9"},         {"VP09", "VP9"},         {"FFV1", "FFV1"},
    {"APCN", "ProRes"},      {"APCH", "ProRes"},      {"APCS", "ProRes"},      {"APCO", "ProRes"},
    {"AP4H", "ProRes"},      {"DVSD", "DV"},          {"DVH1", "DV"},          {"DIB", "uncompressed"},
    {"RAW", "uncompressed"}, {"0", "uncompressed"},
};

const char* codecName(const std::string& fourcc) {
    std::string key = fourccText(fourcc);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const CodecName& codec : kCodecs) {
        if (key == codec.fourcc) {
            return codec.name;
        }
    }
    return nullptr;
}

}  // namespace

std::string fourccText(const std::string& fourcc) {
    std::string text;
    for (char c : fourcc) {
        text += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    // "DIB " becomes "DIB". For blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0,
    // so the whole text goes.
    text.erase(text.find_last_not_of(' ') + 1);
    // Tests the original bytes, because the loop has already turned each NUL into '?'. Four NULs,
    // or an empty string, give "0", which kCodecs lists as uncompressed.
    return fourcc.find_first_not_of('\0') == std::string::npos ? "0" : text;
}

bool isMotionJpeg(const std::string& fourcc) {
    const char* name = codecName(fourcc);
    // Compares the name rather than the code, so MJPA and AVRN count too.
    return name != nullptr && std::strcmp(name, "Motion-JPEG") == 0;
}

std::string codecPhrase(const std::string& fourcc) {
    const char* name = codecName(fourcc);
    return name != nullptr ? std::string(name) + " (FourCC " + fourccText(fourcc) + ")"
                           : "of the FourCC " + fourccText(fourcc);
}
