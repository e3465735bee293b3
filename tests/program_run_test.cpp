// Tests of the process runner the other tests start their programs with: a run that does not end is killed with its children.
#include "program_run.h"

#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// False once the process is gone or has ended and only waits to be reaped.
bool stillRunning(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name, state;
    return stat >> id >> name >> state && state != "Z" && state != "X";
}

}  // namespace

TEST(ProgramRun, ProgramPastItsTimeLimitIsKilledWithItsChildrenAndFailsTheTest) {
    static ProgramRun run;  // the failure check can only reach statics
    EXPECT_NONFATAL_FAILURE(run = runProgram({LINGERING_CHILD}, {}, std::chrono::seconds(1)),
                            "lingering_child was still running after");
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.status, -1);
    const int child = std::atoi(run.out.c_str());
    ASSERT_GT(child, 0) << "the program did not say its child's id: " << run.out;
    // SIGKILL takes effect as the child is next scheduled.
    for (int tries = 0; tries < 100 && stillRunning(child); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(stillRunning(child)) << "the program's child outlived it";
}
