// Tests of the tools' staged output: where it is made and with what mode, when it goes, and what its renames replace.
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "staged_output.h"

namespace {

mode_t modeOf(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 ? s.st_mode & 07777 : 0;
}

TEST(StagedOutput, IsMadeBesideItsDestinationWithTheModeMkdirWouldGive) {
    const ScratchDir scratch;
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
        const mode_t before = umask(mask);
        const StagedDirectory staged(scratch / "out");
        umask(before);
        ASSERT_TRUE(staged.made());
        EXPECT_EQ(staged.path().rfind(scratch / "out.partial-", 0), 0u) << staged.path();
        EXPECT_EQ(modeOf(staged.path()), 0777 & ~mask) << std::oct << mask;
    }
}

TEST(StagedOutput, GoesWithWhatItHoldsUnlessRenamedOrKept) {
    const ScratchDir scratch;
    {
        const StagedDirectory staged(scratch / "out");
        std::ofstream(staged.path() + "/frame_000000.png") << "frame";
    }
    EXPECT_EQ(scratch.list(), std::vector<std::string>{});
    std::string kept;
    {
        StagedDirectory staged(scratch / "out");
        kept = staged.path();
        staged.keep();
    }
    EXPECT_NE(modeOf(kept), 0u);
    {
        StagedDirectory staged(scratch / "done");
        std::ofstream(staged.path() + "/detections.csv") << "frame";
        ASSERT_EQ(staged.rename(), 0);
    }
    EXPECT_EQ(scratch.list("done"), std::vector<std::string>{"detections.csv"});
}

TEST(StagedOutput, RenameTakesAnEmptyDestinationButTheDurableOneNothing) {
    const ScratchDir scratch;
    ASSERT_EQ(mkdir((scratch / "empty").c_str(), 0755), 0);
    StagedDirectory replacing(scratch / "empty");
    EXPECT_EQ(replacing.rename(), 0);
    StagedDirectory durable(scratch / "empty");
    EXPECT_EQ(durable.renameDurably(), EEXIST);
    EXPECT_NE(modeOf(durable.path()), 0u);
    EXPECT_EQ(durable.syncDestinationDirectory(), 0);
    EXPECT_EQ(durable.destinationDirectory(), scratch.path());
    EXPECT_EQ(withoutTrailingSlashes("a/out//"), "a/out");
    EXPECT_EQ(withoutTrailingSlashes("/"), "/");
}

}  // namespace
