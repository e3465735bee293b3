// The numbered files of an image sequence such as clip/frame_%03d.png, as OpenCV's image reader takes them.
#pragma once

#include <string>

#include "clip_probe.h"

// Larger frame counts are not taken as announced: a year at 30 frames a second.
constexpr long kMaxAnnouncedFrames = 1000000000;

// The numbered file names of an image sequence such as clip/frame_%03d.png:
// the text around the number, and the number the image reader starts at.
struct SequencePattern {
    std::string before, after;
    int digits = 0;  // zero-padded to this many, 0 for no padding
    long first = 0;
};

// A name with one %d (optionally %0Nd) starts at 0, or at 1 when there is no
// 0, as the image reader starts; a name without one is taken as the reader
// takes it, as the run from its file name's first number on. False for a
// name that is neither.
bool sequencePattern(const std::string& input, SequencePattern& pattern);

// The run of numbered files from the first, whether or not each holds a
// picture: the image reader's own count stops before a file it cannot
// decode, which would make a damaged file look like the clip's end.
long sequenceLength(const SequencePattern& pattern);

// A numbered file missing after the run of length files, with more after
// it: the reader would stop there, and the files after it would go unread.
// Why the sequence cannot be replayed whole, or an empty string.
std::string sequenceGap(const SequencePattern& pattern, long length);

// Why the reader found no sequence under a %d name: no such files, a first
// number past 1, or what the first file holds.
ClipFinding sequenceFinding(const SequencePattern& pattern);
