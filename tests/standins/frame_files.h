// The stand-in camera's frames: the files of STANDIN_CAMERA_FRAMES and their bytes as the camera's buffers hold them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace standin {

// Appends the frame files SOURCE names to FRAMES, with their size in WIDTH and
// HEIGHT (STANDIN_CAMERA_SIZE for raw frames); false, with a message, when it
// names none or a PPM is unreadable or of another size than the first.
bool loadFrameList(const char* source, std::vector<std::string>& frames, int& width, int& height);
// A buffer's bytes a line (0 for Motion-JPEG) and its size, for frames of the camera's format.
size_t stride(int width);
size_t imageSize(int width, int height);
// A frame file as a buffer holds it: a PPM as BGR24, a raw frame as it is. Returns
// the bytes used, 0 for a PPM that no longer opens, or -1 (and a message).
long readFrame(const std::string& path, int width, int height, std::vector<unsigned char>& bytes);

}  // namespace standin
