// The picture formats a file's first bytes name: those the readers decode, and those they do not take.
#pragma once

#include <string>

bool pngSignature(const std::string& bytes);
// A picture format the readers decode, by its signature, or nullptr.
const char* pictureFormat(const std::string& head);
// A picture format the readers do not take, by its signature, or nullptr.
const char* unreadPictureFormat(const std::string& head);
