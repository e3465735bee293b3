// The ffmpeg command that converts a clip to what camtrack-replay reads, quoted for the shell.
#include "conversion_command.h"

#include <cstdio>

#include "tracking_types.h"

namespace {

// The word as the shell reads it back: quoted unless it holds only
// characters the shell takes as they are.
std::string shellWord(const std::string& word) {
    if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                "0123456789_./%+=:,@-") == std::string::npos) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}


}  // namespace

// The ffmpeg command that converts input to what the tool reads, at the
// frame size camtrack asks its camera for, without the sound beside the
// video that the Motion-JPEG reader refuses. The result goes beside the
// input, named as it is but for the extension.
std::string conversionCommand(const std::string& input) {
    const size_t slash = input.rfind('/');
    const size_t dot = input.rfind('.');
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                           ? input.substr(0, dot)
                           : input;
    const size_t percent = stem.find('%');
    if (percent != std::string::npos) {  // a sequence's name: its part before the number
        stem = stem.substr(0, percent);
        while (!stem.empty() && (stem.back() == '_' || stem.back() == '-' || stem.back() == '/')) {
            stem.pop_back();
        }
        stem = stem.empty() ? "clip" : stem;
    }
    const std::string output = stem + (input == stem + ".avi" ? "-mjpeg.avi" : ".avi");
    char size[32];
    std::snprintf(size, sizeof size, "scale=%d:%d", kCameraWidth, kCameraHeight);
    return "ffmpeg -i " + shellWord(input) + " -an -vf " + size + " -c:v mjpeg -q:v 2 " +
           shellWord(output);
}
