// The ffmpeg command that converts a clip to what camtrack-replay reads.
#pragma once

#include <string>

// The ffmpeg command that converts the clip at path to what the tool reads,
// at camtrack's camera frame size and without sound, beside it.
std::string conversionCommand(const std::string& path);
