// Each tool's --help, byte for byte: the texts the tools format from camtrack's own constants.
#include <string>

#include <gtest/gtest.h>

#include "tool_testing.h"

namespace {

struct HelpCase {
    // Goes to runProgram as the first word of the command and starts each failure message, which
    // is how a failed check tells the tools apart.
    const char* binary;
    // The whole expected output, final newline included. It points at a string literal, which
    // lives as long as the program, so nothing has to free it.
    const char* text;
};

// Raw strings with the delimiter help, because the texts hold quotes and closing brackets, as
// after "(a decimal number)", that would otherwise end them. Each text starts right after the
// opening bracket, so no blank line comes before "usage:", and the closing delimiter on its own
// line supplies the last newline. Spaces and line breaks inside count. Values stand here as plain
// digits, such as the threshold 170 and the gate 1600, so a tool that prints another number fails
// the comparison.
const HelpCase kHelpCases[] = {
    {RECORD_BINARY, R"help(usage: camtrack-record OUT [--frames N | --seconds S]

Records camera 0 as camtrack opens and reads it (320x240 asked for, the newest
frame at most about 30 times a second) into OUT, a new directory of PNG
pictures frame_000000.png, frame_000001.png, ...: lossless, so that
  camtrack-replay OUT/frame_%06d.png OUTDIR
tracks exactly the frames camtrack would have tracked.

It ends after N frames or S seconds, or on Ctrl-C, SIGTERM or SIGHUP, with the
clip whole. The clip is written beside OUT and appears under its name only
when it ends. A disk that fills up or a camera that goes away ends it with one
line on standard error and exit status 1, leaving the whole clip recorded
before (as the line says) or, without a frame, nothing. OUT must not exist.
On a terminal it shows the frames and seconds recorded as it goes.

  --frames N   records N frames
  --seconds S  records for S seconds (a decimal number)
  --help       shows this text

Exit status: 0 recorded, 1 failed (as said), 2 bad arguments.
)help"},
    {REPLAY_BINARY, R"help(usage: camtrack-replay [--no-images] INPUT OUTDIR

Runs camtrack's frame step on every frame of INPUT, a Motion-JPEG AVI file or
an image sequence (PNG, JPEG or PPM) such as clip/frame_%03d.png, in a picture
that starts as the checkerboard, as the screen would show it. Convert other
clips first, at camtrack's 320x240:
  ffmpeg -i clip.mp4 -an -vf scale=320:240 -c:v mjpeg -q:v 2 clip.avi

OUTDIR must be new or empty. It receives frame_00000.png, frame_00001.png, ...
(the picture after each frame) and detections.csv with the columns
frame,found,cx,cy,tilt,x,y,offscreen (camera centroid, tilt from 0 to 1,
display pixel, 1 when that pixel lies off the 854x480 screen; empty when
nothing is found). Everything is written beside OUTDIR first and appears
under its name only when the whole clip is done. A frame that cannot be read
before the end INPUT announces (a video's frame count, an image sequence's
last numbered file) fails the run, a file missing from a sequence too, and
an AVI file cut short inside its index.

  --no-images  writes detections.csv only
  --help       shows this text

Prints the number of frames, detections and detections off the screen, and
the frame step's time per frame (median and 99th percentile). Exit status:
0 done, 1 failed, 2 bad arguments, 130 interrupted.
)help"},
    {CALIBRATE_BINARY, R"help(usage: camtrack-calibrate [--write FILE] X,Y X,Y X,Y X,Y
       camtrack-calibrate --live [--write FILE]

Finds the homography that takes camera pixels to display pixels and prints
its three rows as camtrack's matrix file (src/screen_map_matrix.inc) holds them.

  X,Y X,Y X,Y X,Y  the camera points seen at the display corners (0, 0),
                   (853, 0), (0, 479) and (853, 479), in that order; also
                   prints the corners mapped back through the new matrix
  --live           shows targets on the display one at a time: hold a light
                   on each until it turns green and moves on (about a second
                   still, or press a joystick button); hold a button for two
                   seconds to abort. Also prints the reprojection error
  --write FILE     rewrites FILE, the matrix file, with the new matrix;
                   rebuild camtrack to use it
  --help           shows this text

Exit status: 0 done, 1 failed (camera, display, abort, timeout, file),
2 bad arguments or degenerate points.
)help"},
    {VIEW_BINARY, R"help(usage: camtrack-view

Opens the joystick, camera 0 and the 854x480 console as camtrack does and shows,
full screen, the camera's frame with what camtrack's tracker sees over it: every
pixel above the threshold (grey level 170) tinted red, every outline in yellow,
the largest outline in green when it encloses more than 1600 square camera
pixels and is tracked, in orange when it is too small, the tracked centroid's
cross, and beside the frame the largest outline's area against the 1600 gate,
the tilt, the screen position camtrack would mark and the frames per second.

Any of joystick buttons 0 to 15, Ctrl-C, SIGTERM or SIGHUP ends it, and the
console is left as camtrack leaves it. Stop camtrack first (sudo systemctl
stop camtrack): one program at a time has the camera.

  --help  shows this text

Exit status: 0 ended by a button or a stop, 1 failed (as said), 2 bad arguments.
)help"},
    {TUIO_BINARY, R"help(usage: camtrack-tuio [--screen] [--profile=cur|obj|blb] ADDRESS[:PORT]...

Tracks camera 0 as camtrack does and sends the tracked light to each receiver as
TUIO 1.1 (OSC bundles over UDP), one bundle a frame while it is tracked, an empty
one at once when it is lost and twice a second while nothing is tracked.

  ADDRESS[:PORT]     a receiver: a numeric IPv4 address (192.168.1.20, 192.168.1.20:3334)
                     or an IPv6 address in brackets ([fd00::20]:3333); the port is
                     3333 unless given. Up to 8, as arguments or separated by commas.
                     Host names are not looked up.
  --profile=cur      the light as a /tuio/2Dcur cursor: its position (the default)
  --profile=obj      as a /tuio/2Dobj object, class id 0: its position and angle
  --profile=blb      as a /tuio/2Dblb blob: its position, angle, size and area
  --screen           also shows camtrack's own picture on the 854x480 console;
                     without it no display is opened
  --help             shows this text

The position is the display point camtrack marks, over the display's width and
height (0 to 1); a light that maps off the display is not tracked.
Any of joystick buttons 0 to 15, SIGTERM, SIGINT (Ctrl-C) or SIGHUP ends it,
after an empty bundle. Stop camtrack first: one program at a time has the camera.

Exit status: 0 ended by a button or a stop, 1 failed (as said), 2 bad arguments.
)help"},
};

// Five tools with two options make ten runs of three checks each. The checks are EXPECT, not
// ASSERT, so one wrong text does not hide the results of the tools after it.
TEST(ToolHelp, EachToolPrintsItsWholeUsage) {
    for (const HelpCase& c : kHelpCases) {
        // The usage texts name only --help, so this list is what holds the short form to the same
        // output.
        for (const char* option : {"--help", "-h"}) {
            // The option is the only argument. The recorder, for one, refuses a call without OUT
            // with status 2, so help has to be answered before missing arguments are.
            const ProgramRun run = runProgram({c.binary, option});
            // The texts give 2 to bad arguments, so 0 shows that the option was taken as a request
            // and not refused.
            EXPECT_EQ(run.status, 0) << c.binary << " " << option;
            // A std::string against a C string compares the characters, not the addresses.
            EXPECT_EQ(run.out, c.text) << c.binary << " " << option;
            // A warning printed beside the usage fails here even when the text itself is right.
            EXPECT_EQ(run.err, "") << c.binary << " " << option;
        }
    }
}

}  // namespace
