// Tests of camtrack-calibrate from typed points: the compiled-in matrix reproduced, the matrix file rewritten, bad points refused.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen_map.h"
#include "tool_testing.h"

namespace {

// The camera points the compiled-in matrix sends to the display corners.
const std::vector<std::string> kCompiledInPoints = {"267.5,194", "77,198", "269.5,94.5", "74.5,97"};
const ScreenPoint kCorners[4] = {{0, 0}, {853, 0}, {0, 479}, {853, 479}};

ProgramRun calibrate(std::vector<std::string> args) {
    args.insert(args.begin(), CALIBRATE_BINARY);
    return runProgram(args);
}

}  // namespace

TEST(Calibrate, CompiledInCornerPointsGiveTheCompiledInMatrix) {
    const ProgramRun run = calibrate(kCompiledInPoints);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> file = linesOf(fileText(MATRIX_FILE));
    ASSERT_EQ(file.size(), 6u);
    EXPECT_EQ(run.out, file[3] + "\n" + file[4] + "\n" + file[5] + "\n" +
                           "camera (267.5, 194) -> display (0, 0)\n"
                           "camera (77, 198) -> display (853, 0)\n"
                           "camera (269.5, 94.5) -> display (0, 479)\n"
                           "camera (74.5, 97) -> display (853, 479)\n");
    EXPECT_EQ(run.err, "");
}

TEST(Calibrate, WriteRewritesTheMatrixFileInItsOwnForm) {
    ScratchDir scratch;
    const std::string copy = scratch / "screen_map_matrix.inc";
    const std::string original = fileText(MATRIX_FILE);
    std::ofstream(copy) << original;

    std::vector<std::string> args = {"--write", copy};
    args.insert(args.end(), kCompiledInPoints.begin(), kCompiledInPoints.end());
    ProgramRun run = calibrate(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fileText(copy), original) << "the same points must give the same file, byte for byte";

    run = calibrate({"--write", copy, "30,20", "290,25", "25,220", "300,215"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string written = fileText(copy);
    const std::vector<std::string> lines = linesOf(written);
    ASSERT_EQ(lines.size(), 6u) << written;
    EXPECT_EQ(lines[0], linesOf(original)[0]);
    EXPECT_EQ(lines[1], "// It sends the camera points (30, 20), (290, 25), (25, 220) and");
    EXPECT_EQ(lines[2],
              "// (300, 215) to the display corners (0, 0), (853, 0), (0, 479) and (853, 479).");
    EXPECT_EQ(run.out.substr(0, run.out.find("camera")), lines[3] + "\n" + lines[4] + "\n" + lines[5] + "\n");
    // What the next build compiles in takes the points to the corners.
    const HomographyValues values = matrixValuesIn(written);
    const CameraPoint points[4] = {{30, 20}, {290, 25}, {25, 220}, {300, 215}};
    for (int i = 0; i < 4; ++i) {
        const ScreenPoint p = cameraToScreenThrough(values, points[i]);
        EXPECT_EQ(p.x, kCorners[i].x) << i;
        EXPECT_EQ(p.y, kCorners[i].y) << i;
    }
    EXPECT_EQ(scratch.list(), std::vector<std::string>{"screen_map_matrix.inc"});
}

TEST(Calibrate, WriteRefusesWhatIsNotTheMatrixFileAsAFileFailure) {
    ScratchDir scratch;
    const std::string other = scratch / "screen_map.cpp";
    std::ofstream(other) << "// Camera-to-screen mapping.\n";
    const std::string missing = scratch / "screen_map_matrix.inc";
    struct Case {
        std::string path;
        std::string says;
    } cases[] = {
        {other, other + " is not the homography file (its first line differs)"},
        {scratch.path(), scratch.path() + " is a directory, not the homography file"},
        // Refused before it is opened: a first line without end is never read.
        {"/dev/zero", "/dev/zero is not a regular file, so not the homography file"},
        {missing, "cannot read " + missing + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--write", c.path};
        args.insert(args.end(), kCompiledInPoints.begin(), kCompiledInPoints.end());
        const ProgramRun run = calibrate(args);
        EXPECT_EQ(run.status, 1) << c.path;
        EXPECT_EQ(run.out, "") << c.path;
        EXPECT_EQ(run.err, "camtrack-calibrate: " + c.says + "; nothing written\n");
    }
    EXPECT_EQ(fileText(other), "// Camera-to-screen mapping.\n");
    EXPECT_EQ(scratch.list(), std::vector<std::string>{"screen_map.cpp"});
}

TEST(Calibrate, DegenerateOrMalformedPointsSayOneLine) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"10,10", "300,12", "10,10", "290,230"},
         "the camera points for (0, 0) and (0, 479) are the same point (10, 10)"},
        {{"10,10", "150,10", "20,220", "290,10"},
         "the camera points for (0, 0), (853, 0) and (853, 479) lie on one line"},
        {{"10,10", "300,12", "290,230", "20,220"}, "the outline through the camera points crosses itself"},
        {{"10,10", "300,12", "20,220", "100,60"},
         "the camera point for (853, 479) lies inside the triangle of the other three"},
        // Smaller than any view of the display: normalised coordinates, say.
        {{"0,0", "0.0001,0", "0,0.0001", "0.0001,0.0001"},
         "the camera points enclose only 1e-08 square camera pixels, no more than the 1600 of "
         "the smallest light camtrack tracks"},
        {{"100,100", "140,100", "100,140", "140,140"}, "enclose only 1600 square camera pixels"},
        {{"10,10", "300,12", "20,220"}, "expected 4 camera points X,Y for the display corners"},
        {{"10,10", "300,12", "20,220", "290,230", "5,5"}, "got 5"},
        {{"10,10", "300,12", "20,220", "290,x"}, "'290,x' is not a camera point X,Y"},
        {{"10,10", "300,12", "20,220", "290"}, "'290' is not a camera point X,Y"},
        {{"10,10", "300,12,4", "20,220", "290,230"}, "'300,12,4' is not a camera point X,Y"},
        {{"nan,10", "300,12", "20,220", "290,230"}, "'nan,10' is not a camera point X,Y"},
        {{"10,10", "1e999,12", "20,220", "290,230"}, "'1e999,12' is not a camera point X,Y"},
        {{"10,10", "300,12", ",220", "290,230"}, "',220' is not a camera point X,Y"},
        {{"--frob", "10,10", "300,12", "20,220", "290,230"}, "unknown option '--frob'"},
        {{"10,10", "300,12", "20,220", "290,230", "--write"}, "--write needs a FILE"},
        {{"--live", "10,10"}, "--live takes no camera points"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = calibrate(c.args);
        EXPECT_EQ(run.status, 2) << c.says;
        EXPECT_EQ(run.out, "") << c.says;
        const std::vector<std::string> lines = linesOf(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind("camtrack-calibrate: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    }
}

TEST(Calibrate, NegativeCameraPointsAreNotOptions) {
    const ProgramRun run = calibrate({"-5,1", "100,0", "0,100", "100,100"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("camera (-5, 1) -> display (0, 0)\n"), std::string::npos) << run.out;
}

TEST(Calibrate, SmallestAreaAboveTheTrackersGateIsTaken) {
    const ProgramRun run = calibrate({"100,100", "141,100", "100,140", "141,140"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

TEST(Calibrate, PointsOutsideTheRequestedFrameAreUsedWithAWarning) {
    const std::string warning = "camtrack-calibrate: warning: the camera point ";
    const std::string because =
        " lies outside the 320x240 frame camtrack asks for; used as given, as for a camera that "
        "delivers larger frames\n";
    ProgramRun run = calibrate({"-5,1", "400,0", "0,200", "300,250"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, warning + "(-5, 1) for (0, 0)" + because + warning + "(400, 0) for (853, 0)" +
                           because + warning + "(300, 250) for (853, 479)" + because);
    EXPECT_NE(run.out.find("camera (300, 250) -> display (853, 479)\n"), std::string::npos) << run.out;

    run = calibrate({"0,0", "319,0", "0,239", "319,239"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "the frame's edge pixels are inside it";
}

TEST(Calibrate, ValuesZeroButForRoundingAreWrittenAsZero) {
    // An axis-aligned rectangle: a pure scale, whose other values the fit
    // leaves at 1e-15 or so, some of them negative.
    ScratchDir scratch;
    const std::string copy = scratch / "screen_map_matrix.inc";
    std::ofstream(copy) << fileText(MATRIX_FILE);
    const ProgramRun run = calibrate({"--write", copy, "0,0", "300,0", "0,200", "300,200"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string rows =
        "2.84333333f, 0.0f,   0.0f,\n"
        "0.0f,        2.395f, 0.0f,\n"
        "0.0f,        0.0f,   1.0f,\n";
    EXPECT_EQ(run.out.substr(0, run.out.find("camera")), rows);
    const std::vector<std::string> lines = linesOf(fileText(copy));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "// It sends the camera points (0, 0), (300, 0), (0, 200) and");
    EXPECT_EQ(lines[3] + "\n" + lines[4] + "\n" + lines[5] + "\n", rows);
}

TEST(Calibrate, HelpShowsTheUsage) {
    const ProgramRun run = calibrate({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: camtrack-calibrate [--write FILE] X,Y X,Y X,Y X,Y\n", 0), 0u);
    EXPECT_EQ(run.err, "");
}
