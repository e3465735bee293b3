// What the tools' tests share besides running a process and scratch directories: reading files and matrices.
#include "tool_testing.h"

#include <cstdlib>
#include <sstream>

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

HomographyValues matrixValuesIn(const std::string& text) {
    HomographyValues values{};
    size_t count = 0;
    for (const std::string& line : linesOf(text)) {
        if (line.rfind("//", 0) == 0) {
            continue;
        }
        std::istringstream row(line);
        for (std::string cell; count < values.size() && row >> cell;) {
            values[count++] = std::strtof(cell.c_str(), nullptr);  // stops at the "f,"
        }
    }
    return values;
}
