// The video codecs AVI and QuickTime files name by FourCC, as the refusals word them.
#pragma once

#include <string>

// As the container writes it, without trailing spaces; "0" for none.
std::string fourccText(const std::string& fourcc);
bool isMotionJpeg(const std::string& fourcc);
// "H.264 (FourCC avc1)", or "of the FourCC XYZW" for one without a name here.
std::string codecPhrase(const std::string& fourcc);
