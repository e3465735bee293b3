// Tests of camtrack.service's console mode step against an fbset stand-in: 24 bits where allowed, the depth kept where not, a size that stays wrong fails.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "scratch_dir.h"

namespace {

// fbset's stand-in: the framebuffer's mode is "W H DEPTH" in $FBSET_MODE;
// $FBSET_REFUSES names what the framebuffer refuses to change ("size",
// "depth"), or "all" for one that accepts any request and keeps its mode.
// Like fbset it prints nothing when the mode is set.
constexpr const char* kFbsetStandIn = R"(#!/bin/sh
read w h d < "$FBSET_MODE"
if [ "$1" = -s ]; then
    printf '\nmode "%sx%s"\n    geometry %s %s %s %s %s\n    timings 0 0 0 0 0 0 0\nendmode\n\n' $w $h $w $h $w $h $d
    exit 0
fi
nw=$w nh=$h nd=$d
while [ $# -ge 2 ]; do
    case $1 in -xres) nw=$2 ;; -yres) nh=$2 ;; -depth) nd=$2 ;; esac
    shift 2
done
case $FBSET_REFUSES in
    all) exit 0 ;;
    *size*) [ "$nw $nh" = "$w $h" ] || { echo "ioctl FBIOPUT_VSCREENINFO: Invalid argument" >&2; exit 1; } ;;
esac
case $FBSET_REFUSES in
    *depth*) [ "$nd" = "$d" ] || { echo "ioctl FBIOPUT_VSCREENINFO: Invalid argument" >&2; exit 1; } ;;
esac
echo "$nw $nh $nd" > "$FBSET_MODE"
)";

const std::string kHint =
    "'fbset -xres 854 -yres 480' cannot set it to 854x480\n";

}  // namespace

TEST(ConsoleMode, SetsTheSizeAndTwentyFourBitsWhereAllowedAndFailsWhereTheSizeStays) {
    ScratchDir scratch;
    std::ofstream{scratch / "fbset"} << kFbsetStandIn;
    chmod((scratch / "fbset").c_str(), 0755);
    struct Case {
        const char* framebuffer;
        std::string mode;
        std::string refuses;
        std::string modeAfter;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"vfb at its default depth", "640 480 8", "", "854 480 24", 0, ""},
        {"24 bits beyond its memory", "854 480 8", "depth", "854 480 8", 0, ""},
        {"DRM at 32 bits and 854x480", "854 480 32", "size depth", "854 480 32", 0, ""},
        {"DRM fixed at another size", "1024 768 32", "size depth", "1024 768 32", 1,
         "ioctl FBIOPUT_VSCREENINFO: Invalid argument\n"
         "camtrack-console-mode: the console stays at 1024x768: " + kHint},
        {"a driver that accepts and keeps its mode", "800 600 16", "all", "800 600 16", 1,
         "camtrack-console-mode: the console stays at 800x600: " + kHint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framebuffer);
        std::ofstream{scratch / "mode"} << c.mode << "\n";
        const ProgramRun run = runProgram(
            {"/bin/sh", CONSOLE_MODE_SCRIPT},
            {"PATH=" + scratch.path() + ":/usr/bin:/bin", "FBSET_MODE=" + (scratch / "mode"),
             "FBSET_REFUSES=" + c.refuses});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(fileText(scratch / "mode"), c.modeAfter + "\n");
    }
}
