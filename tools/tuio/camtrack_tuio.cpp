// camtrack-tuio: camtrack's capture, tracking and mapping, the tracked light sent to other programs as TUIO 1.1.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "capture_loop.h"
#include "devices.h"
#include "device_opening.h"
#include "receivers.h"
#include "screen_output.h"
#include "stop_requests.h"
#include "tracking_types.h"
#include "tool_command_line.h"
#include "tuio_bundle.h"
#include "tuio_output.h"

namespace {

// Turns the command line into an Arguments and runs one tracking session from it, with the
// session's result as the exit status. main parses first and goes no further when parsing yields a
// status. run then sets up the receivers and the sender on top of them, opens the devices and
// hands both to trackAndSend, which stays in the capture loop until it ends. The sender outlives
// that loop, so run can send a last empty bundle whether or not tracking ever started.
std::string usage() {
    const std::string port = std::to_string(kDefaultPort);
    return "usage: camtrack-tuio [--screen] [--profile=cur|obj|blb] ADDRESS[:PORT]...\n"
           "\n"
           "Tracks camera 0 as camtrack does and sends the tracked light to each receiver as\n"
           "TUIO 1.1 (OSC bundles over UDP), one bundle a frame while it is tracked, an empty\n"
           "one at once when it is lost and twice a second while nothing is tracked.\n"
           "\n"
           "  ADDRESS[:PORT]     a receiver: a numeric IPv4 address (192.168.1.20, 192.168.1.20:3334)\n"
           "                     or an IPv6 address in brackets ([fd00::20]:" + port + "); the port is\n"
           "                     " + port + " unless given. Up to " + std::to_string(kMaxReceivers) +
           ", as arguments or separated by commas.\n"
           "                     Host names are not looked up.\n"
           "  --profile=cur      the light as a /tuio/2Dcur cursor: its position (the default)\n"
           "  --profile=obj      as a /tuio/2Dobj object, class id 0: its position and angle\n"
           "  --profile=blb      as a /tuio/2Dblb blob: its position, angle, size and area\n"
           "  --screen           also shows camtrack's own picture on the " + std::to_string(kDisplayWidth) + "x" +
           std::to_string(kDisplayHeight) + " console;\n"
           "                     without it no display is opened\n"
           "  --help             shows this text\n"
           "\n"
           "The position is the display point camtrack marks, over the display's width and\n"
           "height (0 to 1); a light that maps off the display is not tracked.\n"
           "Any of joystick buttons 0 to 15, SIGTERM, SIGINT (Ctrl-C) or SIGHUP ends it,\n"
           "after an empty bundle. Stop camtrack first: one program at a time has the camera.\n"
           "\n"
           "Exit status: 0 ended by a button or a stop, 1 failed (as said), 2 bad arguments.\n";
}

// The defaults are what a command line without options means. Once parseArguments returns kGoOn,
// receivers holds 1 to kMaxReceivers entries, in the order typed and with no name twice.
struct Arguments {
    bool screen = false;
    TuioProfile profile = TuioProfile::kCursor;
    std::vector<ReceiverAddress> receivers;
};

// Splits list at its commas and appends each parsed receiver to the list all arguments share. On a
// failure the receivers before the bad one stay appended, which does no harm because why is then
// set and parseArguments ends the program.
bool addReceivers(const std::string& list, Arguments& arguments, std::string& why) {
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        const std::string text = list.substr(start, comma == std::string::npos ? comma : comma - start);
        if (text.empty()) {
            why = "'" + list + "' holds an empty receiver: separate receivers with one comma, as "
                  "192.168.1.20,192.168.1.21";
            return false;
        }
        const std::optional<ReceiverAddress> address = parseReceiver(text, why);
        if (!address) {
            return false;
        }
        for (const ReceiverAddress& named : arguments.receivers) {
            if (named.name == address->name) {
                why = "'" + text + "' names " + named.name + " again: name each receiver once";
                return false;
            }
        }
        arguments.receivers.push_back(*address);
        if (comma == std::string::npos) {
            return true;
        }
        start = comma + 1;
    }
}

// Having printed the help, or why the arguments are not good, when it ends.
ArgumentsOutcome parseArguments(int argc, char** argv, Arguments& arguments) {
    std::string why;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help ends the parsing at once, so it needs no receiver; a bad argument before it has
        // already left the loop.
        if (isHelp(arg)) {
            return showHelp(usage());
        }
        if (arg == "--screen") {
            arguments.screen = true;
        } else if (arg.rfind("--profile=", 0) == 0) {
            // The prefix is 10 characters long, so --profile=obj leaves obj. When the option is
            // repeated, the last one holds.
            const std::string name = arg.substr(10);
            if (name == "cur") {
                arguments.profile = TuioProfile::kCursor;
            } else if (name == "obj") {
                arguments.profile = TuioProfile::kObject;
            } else if (name == "blb") {
                arguments.profile = TuioProfile::kBlob;
            } else {
                why = "'" + arg + "': the profile is cur, obj or blb, as --profile=obj";
                break;
            }
        } else if (arg.rfind("-", 0) == 0) {
            // Reached only after the known options have been tried. No receiver starts with a
            // dash, so nothing valid is caught here.
            why = "unknown option '" + arg + "': the options are --screen, --profile=cur|obj|blb and --help";
            break;
        } else if (!addReceivers(arg, arguments, why)) {
            break;
        }
    }
    // An empty why means no error so far; testing it first keeps the earliest message from being
    // replaced.
    if (why.empty() && arguments.receivers.empty()) {
        why = "no receiver: name at least one, as ADDRESS[:PORT] (192.168.1.20, or [fd00::20]:3333)";
    }
    // Counted after the whole command line is read, so the message gives the full total: 8 pass, 9
    // are refused.
    if (why.empty() && arguments.receivers.size() > kMaxReceivers) {
        why = std::to_string(arguments.receivers.size()) + " receivers: at most " +
              std::to_string(kMaxReceivers) + " (a directed broadcast, 192.168.1.255, reaches a whole network)";
    }
    if (!why.empty()) {
        return badArguments(why);
    }
    return kGoOn;
}

std::string sourceName() {
    char host[256] = "";
    // The buffer starts zeroed and its last byte is never offered, so the name ends in a NUL even
    // if it is cut to fit.
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
        std::strcpy(host, "localhost");
    }
    return std::string("camtrack-tuio@") + host;
}

std::string receiverList(const Receivers& receivers) {
    std::string list;
    for (const ReceiverAddress& address : receivers.addresses()) {
        // The brackets are needed: without them the + would bind before the ?: and change what is
        // appended.
        list += (list.empty() ? "" : ", ") + address.name;
    }
    return list;
}

// Tracks and sends until the run ends; the status it ends with.
int trackAndSend(Devices& devices, TuioOutput& sender, bool screen) {
    CaptureLoop loop(devices, LoopRules{LoopRules::Sight::kWinner, true, true, toolName()});
    LoopOutcome outcome{LoopEnd::kStopRequested};
    if (screen) {
        // The display is dereferenced unchecked, so screen may be true only when run asked Devices
        // for kDisplay and the start returned kOpened.
        ScreenOutput picture(*devices.display());  // the checkerboard, before the first frame
        // The sender first: the bundle leaves before the screen is written.
        outcome = loop.run(sender, picture);
    } else {
        outcome = loop.run(sender);
    }
    // Only a camera fault counts as a failure; every other end of the loop returns kDone.
    if (outcome.end == LoopEnd::kCameraFault) {
        say(frameFault(outcome.read));
        return kFailed;
    }
    return kDone;
}

int run(const Arguments& arguments) {
    cv::setNumThreads(0);  // one thread, as camtrack
    catchStopRequests();   // before SDL starts, so that SDL leaves the stop signals alone
    Receivers receivers(arguments.receivers);
    // The constructor already sends an empty bundle, before any device is opened. Receivers cannot
    // be copied and the sender keeps using them, so they must be declared first.
    TuioOutput sender(receivers, arguments.profile, sourceName());  // nothing tracked, yet
    say(std::string("sending ") + profileAddress(arguments.profile) + " to " + receiverList(receivers));
    Devices devices(FrameSource::Pacing::kLoopPeriod,
                    arguments.screen ? Devices::Screen::kDisplay : Devices::Screen::kNone);
    // Stays kFailed unless the devices open or a stop request explains why they did not.
    int status = kFailed;
    const DevicesStart start = startDevices(devices, "no joystick: SIGTERM or Ctrl-C ends it");
    if (start == DevicesStart::kOpened) {
        status = trackAndSend(devices, sender, arguments.screen);
    } else if (start == DevicesStart::kNotOpened && stopRequested()) {
        // A stop that arrives while the devices are still being opened is an end the user asked
        // for, not a failure.
        status = kDone;
    }
    // Every end, a failure's included, leaves the receivers with nothing
    // tracked; then the display and SDL, and the camera last.
    sender.sendNothingTracked();
    devices.releaseDisplayAndSdl();
    // Locals go in reverse order: devices, then the sender, then the receivers, whose destructor
    // closes the sockets after the last bundle.
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before anything that reads the name back, as trackAndSend does through toolName().
    setToolName("camtrack-tuio");
    Arguments arguments;
    // The outcome converts to true only when it holds an exit status, after the help or bad
    // arguments; kGoOn falls through to run.
    if (const ArgumentsOutcome end = parseArguments(argc, argv, arguments)) {
        return *end;
    }
    return run(arguments);
}
