// An AVI file's chunks as OpenCV's Motion-JPEG reader needs them.
#include "avi_chunks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "codec_names.h"

namespace {

constexpr int kMaxDepth = 8;

void walkAvi(FileBytes& file, uint64_t at, uint64_t end, int depth, AviFacts& facts, int& budget) {
    std::string streamType;  // of the strl being walked
    while (at + 8 <= end && --budget > 0) {
        const std::string head = file.at(at, 12);
        if (head.size() < 8) {
            return;
        }
        const uint64_t size = littleEndian32(head, 4);
        const std::string id = head.substr(0, 4);
        if (id == "LIST" && head.size() == 12) {
            const std::string type = head.substr(8, 4);
            if (type == "movi" && !facts.frames) {
                facts.frames = true;
                facts.framesWhole = at + 8 + size <= file.size();
                facts.framesAt = at + 8;
                facts.framesSize = size;
            } else if ((type == "hdrl" || type == "strl") && depth < kMaxDepth) {
                facts.headerList = facts.headerList || type == "hdrl";
                facts.streams += type == "strl";
                walkAvi(file, at + 12, std::min(at + 8 + size, end), depth + 1, facts, budget);
            }
        } else if (id == "avih") {
            const std::string header = file.at(at + 8, 40);
            facts.indexFlag = header.size() >= 16 && (littleEndian32(header, 12) & 0x10) != 0;
            if (header.size() == 40) {
                facts.width = littleEndian32(header, 32);
                facts.height = littleEndian32(header, 36);
            }
        } else if (id == "strh") {
            const std::string header = file.at(at + 8, 8);
            streamType = header.substr(0, 4);
            if (streamType == "vids" && header.size() == 8 && ++facts.videoStreams == 1) {
                facts.videoHandler = header.substr(4, 4);
            }
            if (streamType == "vids" && header.size() == 8 && header.substr(4, 4) == "MJPG" &&
                facts.motionJpegStream < 0) {
                facts.motionJpegStream = facts.streams - 1;
            }
        } else if (id == "strf" && streamType == "vids" && facts.videoStreams == 1 &&
                   facts.videoCompression.empty()) {
            facts.videoCompression = file.at(at + 8 + 16, 4);
        } else if (id == "idx1") {
            facts.index = true;
            facts.indexBytes = size;
            facts.indexBytesInFile = std::min(size, file.size() - std::min(file.size(), at + 8));
        }
        at += 8 + size + (size & 1);
    }
}

}  // namespace

bool isAvi(const std::string& head) {
    return startsWith(head, "RIFF") && (startsWith(head, "AVI ", 8) || startsWith(head, "AVIX", 8));
}

AviFacts aviFacts(FileBytes& file) {
    AviFacts facts;
    int budget = kMaxEntries;
    const uint64_t riffEnd = 8 + static_cast<uint64_t>(littleEndian32(file.at(0, 8), 4));
    walkAvi(file, 12, std::min(riffEnd, file.size()), 0, facts, budget);
    return facts;
}

ClipRefusal aviRefusal(FileBytes& file) {
    const AviFacts facts = aviFacts(file);
    if (!facts.headerList) {
        return {"an AVI file whose headers cannot be read", true};
    }
    if (facts.videoStreams == 0) {
        return {"an AVI file without a video stream", true};
    }
    // The stream header names the codec; some writers leave it empty and
    // name it in the format only.
    const bool handlerNamed = facts.videoHandler.find_first_not_of('\0') != std::string::npos &&
                              facts.videoHandler.find_first_not_of(' ') != std::string::npos;
    const std::string codec = handlerNamed ? facts.videoHandler : facts.videoCompression;
    if (!isMotionJpeg(codec)) {
        return {"an AVI file whose video is " + codecPhrase(codec) + ", not Motion-JPEG", true};
    }
    if (facts.videoHandler != "MJPG") {
        return {"an AVI file of Motion-JPEG video whose stream header names it " +
                    fourccText(facts.videoHandler) + ", where the reader takes only MJPG",
                true};
    }
    if (facts.streams > 1) {
        return {"a Motion-JPEG AVI file with " + std::to_string(facts.streams) +
                    " streams, such as sound beside its video, where the reader takes a video "
                    "stream alone",
                true};
    }
    if (!facts.frames) {
        return {"a Motion-JPEG AVI file cut short: it ends before its frames", true};
    }
    if (!facts.framesWhole) {
        return {"a Motion-JPEG AVI file cut short: it ends among its frames, before the index "
                "(idx1) the reader needs",
                true};
    }
    if (!facts.index || !facts.indexFlag) {
        return {"a Motion-JPEG AVI file without the index (idx1) the reader needs", true};
    }
    return {"a Motion-JPEG AVI file that OpenCV's reader cannot parse", true};
}

std::string aviIndexRefusal(const std::string& path) {
    struct stat s;
    if (stat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) {
        return "";
    }
    FileBytes file(path, static_cast<uint64_t>(s.st_size));
    if (!file.opened() || !isAvi(file.at(0, 12))) {
        return "";
    }
    const AviFacts facts = aviFacts(file);
    if (!facts.index || facts.indexBytesInFile == facts.indexBytes) {
        return "";
    }
    constexpr uint64_t kEntryBytes = 16;  // chunk id, flags, offset, size
    return "the file is cut short inside its index (idx1), which holds " +
           std::to_string(facts.indexBytesInFile / kEntryBytes) + " of its " +
           std::to_string(facts.indexBytes / kEntryBytes) + " entries; a clip is replayed only whole";
}

std::vector<uint64_t> aviFrameChunks(FileBytes& file, const AviFacts& facts) {
    std::vector<uint64_t> chunks;
    if (!facts.frames || facts.motionJpegStream < 0 || facts.motionJpegStream > 99) {
        return chunks;
    }
    const uint64_t indexAt = facts.framesAt + facts.framesSize;
    const std::string head = file.at(indexAt, 8);
    if (head.size() < 8 || head.compare(0, 4, "idx1") != 0) {
        return chunks;
    }
    char id[5];
    std::snprintf(id, sizeof id, "%02ddc", facts.motionJpegStream);
    constexpr uint64_t kEntryBytes = 16;  // chunk id, flags, offset, size
    constexpr uint64_t kEntriesRead = 4096;
    const uint64_t entries = (littleEndian32(head, 4) + kEntryBytes - 1) / kEntryBytes;
    for (uint64_t entry = 0; entry < entries; entry += kEntriesRead) {
        const std::string block = file.at(indexAt + 8 + entry * kEntryBytes, kEntriesRead * kEntryBytes);
        for (size_t at = 0; at + kEntryBytes <= block.size() && entry + at / kEntryBytes < entries;
             at += kEntryBytes) {
            const uint64_t chunk = facts.framesAt + littleEndian32(block, at + 8);
            if (block.compare(at, 4, id) == 0 && chunk < facts.framesAt + facts.framesSize) {
                chunks.push_back(chunk);
            }
        }
        if (block.size() < kEntriesRead * kEntryBytes) {
            break;  // the file's end
        }
    }
    return chunks;
}
