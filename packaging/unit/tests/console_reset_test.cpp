// Tests of camtrack-console-reset where no console is: anything that is not a virtual console is refused with one line, untouched.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "scratch_dir.h"

namespace {

ProgramRun consoleReset(std::vector<std::string> args) {
    args.insert(args.begin(), CONSOLE_RESET_BINARY);
    return runProgram(args);
}

}  // namespace

TEST(ConsoleReset, PathsThatAreNoVirtualConsoleAreRefusedWithOneLine) {
    ScratchDir scratch;
    const std::string file = scratch / "tty1";
    std::ofstream{file} << "text\n";
    struct Case {
        std::string path;
        std::string err;
    };
    std::vector<Case> cases = {
        {"/dev/null", "camtrack-console-reset: /dev/null is not a virtual console\n"},
        {file, "camtrack-console-reset: " + file + " is not a virtual console\n"},
        {scratch / "missing", "camtrack-console-reset: " + (scratch / "missing") + ": No such file or directory\n"},
    };
    if (pathExists("/dev/ptmx")) {
        // A terminal, but a pseudo-terminal: no console ioctls.
        cases.push_back({"/dev/ptmx", "camtrack-console-reset: /dev/ptmx is not a virtual console\n"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ProgramRun run = consoleReset({c.path});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(fileText(file), "text\n");  // opened for writing, never written
}

TEST(ConsoleReset, NeedsExactlyOneConsole) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                  std::vector<std::string>{"/dev/tty1", "/dev/tty2"}}) {
        const ProgramRun run = consoleReset(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "usage: camtrack-console-reset TTY\n");
    }
}
