// The ARM build's programs, started on an emulated core without NEON, end with their one line instead of an illegal instruction.
#include <gtest/gtest.h>

#include <string>

#include "program_run.h"

namespace {

struct NoNeonCase {
    const char* binary;
    std::string out;
    std::string err;
    int status;
};

TEST(NeonCheck, EachProgramSaysNeonIsMissing) {
#if !defined(__arm__)
    GTEST_SKIP() << "only the armhf build needs NEON";
#else
    if (!runsBehindEmulator()) {
        GTEST_SKIP() << "needs the emulator, to take NEON away";
    }
    const std::string kReason = "this processor has no NEON, which camtrack's ARM build needs\n";
    const NoNeonCase cases[] = {
        {CAMTRACK_BINARY, kReason, "", 0},
        {REPLAY_BINARY, "", "camtrack-replay: " + kReason, 1},
        {CALIBRATE_BINARY, "", "camtrack-calibrate: " + kReason, 1},
        {RECORD_BINARY, "", "camtrack-record: " + kReason, 1},
        {VIEW_BINARY, "", "camtrack-view: " + kReason, 1},
        {TUIO_BINARY, "", "camtrack-tuio: " + kReason, 1},
    };
    for (const NoNeonCase& c : cases) {
        SCOPED_TRACE(c.binary);
        // A Cortex-A9 without its NEON unit, as some SoCs have it; the
        // emulator clears the NEON bit of the auxiliary vector too.
        const ProgramRun run = runProgram({"-cpu", "cortex-a9,neon=off", c.binary});
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, c.status);
    }
#endif
}

}  // namespace
