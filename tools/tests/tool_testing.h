// What the tools' tests share besides running a process and scratch directories: reading files and matrices.
#pragma once

#include <string>
#include <vector>

#include "program_run.h"
#include "scratch_dir.h"
#include "screen_map.h"

// The lines of a text, without their newlines.
std::vector<std::string> linesOf(const std::string& text);

// The nine values of a matrix file's rows, or of the rows a tool printed, as
// the compiler reads them; comment lines and lines after the rows are skipped.
HomographyValues matrixValuesIn(const std::string& text);
