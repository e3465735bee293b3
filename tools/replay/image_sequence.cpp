// The numbered files of an image sequence such as clip/frame_%03d.png, as OpenCV's image reader takes them, and why one cannot be replayed whole.
#include "image_sequence.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

std::string sequenceNumber(const SequencePattern& pattern, long index) {
    std::string number = std::to_string(index);
    if (static_cast<int>(number.size()) < pattern.digits) {
        number.insert(0, pattern.digits - number.size(), '0');
    }
    return number;
}


// A name without a %d, as the image reader takes it: the run from its file
// name's first number on, numbered at that number's width.
bool numberedName(const std::string& input, SequencePattern& pattern) {
    const size_t slash = input.rfind('/');
    const size_t start = input.find_first_of("0123456789", slash == std::string::npos ? 0 : slash + 1);
    if (start == std::string::npos) {
        return false;
    }
    const size_t end = std::min(input.find_first_not_of("0123456789", start), input.size());
    const std::string number = input.substr(start, end - start);
    pattern.before = input.substr(0, start);
    pattern.after = input.substr(end);
    pattern.digits = static_cast<int>(number.size());
    pattern.first = std::atol(number.c_str());
    return number.size() <= 9;
}

// The numbers of the files in the sequence's directory that are named as the
// pattern numbers them, in ascending order. Numbered directories
// (take_%d/frame.png) are not looked into.
std::vector<long> numberedFiles(const SequencePattern& pattern) {
    std::vector<long> numbers;
    const size_t slash = pattern.before.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : pattern.before.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? pattern.before : pattern.before.substr(slash + 1);
    const std::string& suffix = pattern.after;
    DIR* listing = suffix.find('/') == std::string::npos ? opendir(dir.c_str()) : nullptr;
    if (listing == nullptr) {
        return numbers;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (number.size() <= 9 && number.find_first_not_of("0123456789") == std::string::npos &&
            sequenceNumber(pattern, std::atol(number.c_str())) == number) {
            numbers.push_back(std::atol(number.c_str()));
        }
    }
    closedir(listing);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::string filesText(long count) {
    return std::to_string(count) + (count == 1 ? " numbered file follows" : " numbered files follow");
}

}  // namespace

std::string sequenceName(const SequencePattern& pattern, long index) {
    return pattern.before + sequenceNumber(pattern, index) + pattern.after;
}

bool sequencePattern(const std::string& input, SequencePattern& pattern) {
    const size_t percent = input.find('%');
    if (percent == std::string::npos) {
        return numberedName(input, pattern);
    }
    size_t at = percent + 1;
    const bool padded = at < input.size() && input[at] == '0';
    const size_t digitsAt = at;
    while (at < input.size() && std::isdigit(static_cast<unsigned char>(input[at]))) {
        ++at;
    }
    if (at >= input.size() || input[at] != 'd' || input.find('%', at) != std::string::npos) {
        return false;
    }
    pattern.before = input.substr(0, percent);
    pattern.after = input.substr(at + 1);
    pattern.digits = padded ? std::atoi(input.substr(digitsAt, at - digitsAt).c_str()) : 0;
    struct stat file;
    pattern.first = stat(sequenceName(pattern, 0).c_str(), &file) == 0 ? 0 : 1;
    return pattern.digits <= 9;
}

// The run of numbered files from the first, whether or not each holds a
// picture: the image reader's own count stops before a file it cannot
// decode, which would make a damaged file look like the clip's end.
long sequenceLength(const SequencePattern& pattern) {
    struct stat file;
    long length = 0;
    while (length < kMaxAnnouncedFrames &&
           stat(sequenceName(pattern, pattern.first + length).c_str(), &file) == 0 &&
           S_ISREG(file.st_mode)) {
        ++length;
    }
    return length;
}

// A numbered file missing after the run of length files, with more after
// it: the reader would stop there, and the files after it would go unread.
// Why the sequence cannot be replayed whole, or an empty string.
std::string sequenceGapRefusal(const SequencePattern& pattern, long length) {
    const long missing = pattern.first + length;
    const std::vector<long> numbers = numberedFiles(pattern);
    const auto after = std::upper_bound(numbers.begin(), numbers.end(), missing);
    if (after == numbers.end()) {
        return "";
    }
    return sequenceName(pattern, missing) + " is missing, and " + filesText(numbers.end() - after) +
           " it, up to " + sequenceName(pattern, numbers.back()) +
           "; a sequence is replayed only whole: number its files without a gap";
}

// Why the reader found no sequence under a %d name: no such files, a first
// number past 1, or what the first file holds.
ClipRefusal sequenceRefusal(const SequencePattern& pattern) {
    const std::vector<long> numbers = numberedFiles(pattern);
    if (numbers.empty()) {
        return {"no file is named so (" + sequenceName(pattern, 0) + ", " + sequenceName(pattern, 1) +
                    ", ...)",
                false};
    }
    if (numbers.front() > 1) {
        return {"its first file is " + sequenceName(pattern, numbers.front()) +
                    ", but a sequence starts at " + sequenceName(pattern, 0) + " or " +
                    sequenceName(pattern, 1),
                false};
    }
    const std::string first = sequenceName(pattern, pattern.first);
    const ClipRefusal file = fileRefusal(first);
    return {"its first file, " + first + ", is " + file.what, file.convertible};
}
