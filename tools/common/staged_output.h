// A tool's whole output staged in a directory beside its destination, renamed to it only when it is complete.
#pragma once

#include <string>

// The path without the slashes that end it ("out/" is "out"), so that the
// staging directory goes beside it, not inside.
std::string withoutTrailingSlashes(std::string path);

// Made beside the destination, in its directory, so that the rename is
// atomic, with the mode mkdir would give the destination (not mkdtemp's
// private one). Removed with what it holds when it goes, unless it was
// renamed or kept.
class StagedDirectory {
public:
    explicit StagedDirectory(const std::string& destination);
    ~StagedDirectory();
    StagedDirectory(const StagedDirectory&) = delete;
    StagedDirectory& operator=(const StagedDirectory&) = delete;

    // False, with errno, when it could not be made.
    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    // The rename to the destination, which may be an empty directory; 0 or errno.
    int rename();
    // Its entries on the disk first, then the rename, which replaces nothing
    // that appeared meanwhile; 0 or errno. The destination's directory is
    // not yet synced (syncDestinationDirectory).
    int renameDurably();
    // The destination's directory, holding the new name, on the disk; 0 or errno.
    int syncDestinationDirectory() const;
    std::string destinationDirectory() const;
    // Left where it is when it goes, with what it holds.
    void keep() { kept_ = true; }

private:
    std::string destination_;
    std::string path_;
    bool kept_ = false;
};
