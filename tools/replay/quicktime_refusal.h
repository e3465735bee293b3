// Why a QuickTime, MP4 or 3GP file is refused: its container and its video track's codec, from its boxes.
#pragma once

#include <string>

#include "clip_refusal.h"
#include "file_bytes.h"

// Whether a file's first box is one a QuickTime file starts with.
bool isQuickTimeBox(const std::string& type);
ClipRefusal quickTimeRefusal(FileBytes& file);
