// The numbered files of an image sequence such as clip/frame_%03d.png, as OpenCV's image reader takes them, and why one cannot be replayed whole.
#pragma once

#include <string>

#include "clip_refusal.h"

// Larger frame counts are not taken as announced: a year at 30 frames a second.
constexpr long kMaxAnnouncedFrames = 1000000000;

// The numbered file names of an image sequence such as clip/frame_%03d.png:
// the text around the number, and the number the image reader starts at.
struct SequencePattern {
    std::string before, after;
    int digits = 0;  // zero-padded to this many, 0 for no padding
    long first = 0;
};

std::string sequenceName(const SequencePattern& pattern, long index);
// A name with one %d (optionally %0Nd) starts at 0, or at 1 when there is no
// 0, as the image reader starts; a name without one is taken as the reader
// takes it, as the run from its file name's first number on. False for a
// name that is neither.
bool sequencePattern(const std::string& input, SequencePattern& pattern);
// The run of numbered files from the first, whether or not each holds a picture.
long sequenceLength(const SequencePattern& pattern);
// Why the sequence of length files cannot be replayed whole: a numbered
// file missing after them, with more after it. Empty when it can.
std::string sequenceGapRefusal(const SequencePattern& pattern, long length);
// Why the reader found no sequence under a %d name.
ClipRefusal sequenceRefusal(const SequencePattern& pattern);
