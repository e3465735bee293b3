// What the tools' tests share: running a tool as a process, scratch directories, reading files and matrices.
#pragma once

#include <string>
#include <vector>

#include "screen_map.h"

struct ToolRun {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when it did not exit normally
};

// Runs argv[0] with the arguments after it and exactly the given environment.
ToolRun runTool(const std::vector<std::string>& argv,
                const std::vector<std::string>& environment = {"PATH=/usr/bin:/bin"});

// The lines of a text, without their newlines.
std::vector<std::string> linesOf(const std::string& text);

std::string fileText(const std::string& path);

// The nine values of a matrix file's rows, or of the rows a tool printed, as
// the compiler reads them; comment lines and lines after the rows are skipped.
HomographyValues matrixValuesIn(const std::string& text);

// A fresh directory, removed with everything in it at the end.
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
