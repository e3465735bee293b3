// A fresh temporary directory for one test, removed with everything in it at the end.
#pragma once

#include <string>
#include <vector>

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // The names in the directory, sorted.
    std::vector<std::string> list(const std::string& name = ".") const;

private:
    std::string path_;
};

// The whole text of a file; empty when it cannot be read.
std::string fileText(const std::string& path);
