// An AVI file's chunks as OpenCV's Motion-JPEG reader needs them: its headers, its frames' index, and why a file is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clip_refusal.h"
#include "file_bytes.h"

// What an AVI file's chunks say about what the Motion-JPEG reader needs.
struct AviFacts {
    bool headerList = false;  // LIST hdrl
    bool indexFlag = false;   // the main header's AVIF_HASINDEX
    int streams = 0;
    int videoStreams = 0;
    std::string videoHandler;      // the first video stream's fccHandler
    std::string videoCompression;  // and its format's biCompression
    int motionJpegStream = -1;     // the first stream of MJPG video, which the reader takes
    uint64_t width = 0;            // the frame size the main header declares
    uint64_t height = 0;
    bool frames = false;           // LIST movi
    bool framesWhole = false;      // the whole of it within the file
    uint64_t framesAt = 0;         // its type's offset, from which the index counts
    uint64_t framesSize = 0;       // its size as written
    bool index = false;            // idx1
    uint64_t indexBytes = 0;       // its size as written
    uint64_t indexBytesInFile = 0; // what of it the file holds
};

bool isAvi(const std::string& head);
AviFacts aviFacts(FileBytes& file);
// Why OpenCV's reader refused the AVI file, from its chunks.
ClipRefusal aviRefusal(FileBytes& file);
// Why an AVI file that OpenCV's reader opens cannot be replayed whole: it is
// cut short inside its index, so the reader lists fewer frames than were
// written. Empty for a whole AVI file and for any other file.
std::string aviIndexRefusal(const std::string& path);
// Where OpenCV's Motion-JPEG reader finds each frame: the entries of the
// index (idx1) written right after the frame list that name the first MJPG
// stream's compressed frames (00dc for stream 0), counted from the list's
// type and lying within the list.
std::vector<uint64_t> aviFrameChunks(FileBytes& file, const AviFacts& facts);
