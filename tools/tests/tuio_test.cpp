// Tests of camtrack-tuio on the stand-in camera: what liblo's oscdump and a TUIO 1.1 client library make of its bundles.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "frame_step.h"
#include "ppm_file.h"
#include "screen_map.h"
#include "standin_environment.h"
#include "tool_testing.h"
#include "tracker.h"
#include "tracking_types.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;

constexpr double kPi = 3.14159265358979323846;

// A bright ellipse in a frame: camera pixels and degrees.
struct Light {
    cv::Point centre;
    cv::Size axes;
    double angle;
};

cv::Mat frameOf(const std::vector<Light>& lights) {
    cv::Mat frame(kCameraHeight, kCameraWidth, CV_8UC3, cv::Scalar::all(25));
    for (const Light& light : lights) {
        cv::ellipse(frame, light.centre, light.axes, light.angle, 0, 360, cv::Scalar::all(255), cv::FILLED);
    }
    return frame;
}

// A UDP socket on 127.0.0.1 that holds every datagram sent to it until read.
class Listener {
public:
    Listener() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(socket_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    uint16_t port() const { return port_; }

    // Every datagram queued so far.
    std::vector<std::string> datagrams() {
        std::vector<std::string> all;
        char buffer[65536];
        for (ssize_t n; (n = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;) {
            all.emplace_back(buffer, size_t(n));
        }
        return all;
    }

private:
    int socket_;
    uint16_t port_ = 0;
};

// A UDP port of 127.0.0.1 that nothing listens on.
uint16_t unusedPort() {
    const Listener taken;
    return taken.port();
}

// A program beside the one tested, its standard output in a file, ended with SIGTERM.
class Companion {
public:
    Companion(const std::vector<std::string>& argv, const std::string& output) : output_(output) {
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> args;
            for (const std::string& arg : argv) {
                args.push_back(const_cast<char*>(arg.c_str()));
            }
            args.push_back(nullptr);
            if (freopen(output.c_str(), "w", stdout) != nullptr) {
                execvp(args[0], args.data());
            }
            _exit(127);
        }
    }
    ~Companion() { stop(); }
    Companion(const Companion&) = delete;
    Companion& operator=(const Companion&) = delete;

    // Waits until the output holds text, for at most 20 s.
    bool waitFor(const std::string& text) const {
        for (int i = 0; i < 400; ++i) {
            if (fileText(output_).find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Ends it once what was sent has had time to arrive; returns its output.
    std::string stop() {
        if (pid_ > 0) {
            std::this_thread::sleep_for(300ms);
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return fileText(output_);
    }

private:
    pid_t pid_ = -1;
    std::string output_;
};

// One line of the client's output: its event and its numbers.
struct ClientEvent {
    std::string event;
    std::map<std::string, double> numbers;
    double operator[](const std::string& key) const {
        const auto found = numbers.find(key);
        return found == numbers.end() ? NAN : found->second;
    }
};

std::vector<ClientEvent> clientEvents(const std::string& output) {
    std::vector<ClientEvent> events;
    for (const std::string& line : linesOf(output)) {
        ClientEvent event;
        const size_t name = line.find("\"event\":\"");
        if (name == std::string::npos) {
            continue;
        }
        event.event = line.substr(name + 9, line.find('"', name + 9) - name - 9);
        for (size_t at = 0; (at = line.find("\"", at)) != std::string::npos;) {
            const size_t end = line.find('"', at + 1);
            const std::string key = line.substr(at + 1, end - at - 1);
            at = end + 1;
            if (at < line.size() && line[at] == ':' && line[at + 1] != '"') {
                event.numbers[key] = std::strtod(line.c_str() + at + 1, nullptr);
            }
        }
        events.push_back(event);
    }
    return events;
}

// The add, update and remove events, with the session they are about.
std::vector<ClientEvent> objectEvents(const std::vector<ClientEvent>& events) {
    std::vector<ClientEvent> kept;
    for (const ClientEvent& event : events) {
        if (event.event == "add" || event.event == "update" || event.event == "remove") {
            kept.push_back(event);
        }
    }
    return kept;
}

// oscdump's lines, one message each ("/tuio/2Dcur sifffff "set" 12 0.5 ..."), grouped by bundle.
std::vector<std::vector<std::string>> dumpedBundles(const std::string& output) {
    std::vector<std::vector<std::string>> bundles;
    for (const std::string& line : linesOf(output)) {
        const std::string message = line.substr(line.find(' ') + 1);  // after the time tag
        if (message.find("\"source\"") != std::string::npos) {
            bundles.emplace_back();
        }
        if (!bundles.empty()) {
            bundles.back().push_back(message);
        }
    }
    return bundles;
}

// The numbers after a dumped message's quoted command.
std::vector<double> dumpedNumbers(const std::string& message) {
    std::vector<double> numbers;
    std::istringstream in(message.substr(message.rfind('"') + 1));
    for (double value; in >> value;) {
        numbers.push_back(value);
    }
    return numbers;
}

// The display direction of a camera axis at angle degrees through the
// compiled-in matrix, worked out here on its own: 0 to pi, clockwise.
double displayAngle(const Detection& detection) {
    const HomographyValues values = matrixValuesIn(fileText(MATRIX_FILE));
    const cv::Mat homography(3, 3, CV_32F, const_cast<float*>(values.data()));
    const double radians = detection.angle * kPi / 180.0;
    const cv::Point2f c(detection.centroid.x, detection.centroid.y);
    const cv::Point2f step(float(5 * std::cos(radians)), float(5 * std::sin(radians)));
    std::vector<cv::Point2f> camera = {c - step, c + step}, display;
    cv::perspectiveTransform(camera, display, homography);
    const double angle = std::atan2(display[1].y - display[0].y, display[1].x - display[0].x);
    return std::fmod(angle + 2 * kPi, kPi);
}

class Tuio : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        ASSERT_TRUE(pathExists(TUIO_CLIENT_DIR "/node_modules/tuio-client/package.json"))
            << "the TUIO client is not installed: bash scripts/install-deps.sh --tests";
    }

    // Writes the frames for the stand-in camera; returns the setting that plays them.
    std::string cameraPlaying(const std::vector<cv::Mat>& frames, const std::string& list = "frames.txt") {
        std::ofstream out(scratch_ / list);
        for (size_t i = 0; i < frames.size(); ++i) {
            const std::string name = list + std::to_string(i) + ".ppm";
            EXPECT_TRUE(writePpm(scratch_ / name, frames[i]));
            out << name << "\n";
        }
        return "STANDIN_CAMERA_FRAMES=" + (scratch_ / list);
    }

    // camtrack-tuio on the stand-ins without a screen (no X display at all).
    ProgramRun tuio(const std::vector<std::string>& arguments, const std::vector<std::string>& settings) {
        std::vector<std::string> environment = standInEnvironment("");
        for (std::string& entry : environment) {
            if (entry.rfind("DISPLAY=", 0) == 0) {
                entry = "DISPLAY=:no-such-display";  // a display opened by mistake fails the run
            }
        }
        environment.push_back("STANDIN_EVENT_LOG=" + (scratch_ / "events.txt"));
        environment.insert(environment.end(), settings.begin(), settings.end());
        std::vector<std::string> argv = {TUIO_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runProgram(argv, environment);
    }

    // The TUIO client library, listening on a port of its own.
    std::unique_ptr<Companion> startClient(uint16_t& port) {
        port = unusedPort();
        auto client = std::make_unique<Companion>(
            std::vector<std::string>{"node", TUIO_CLIENT_DIR "/client.mjs", std::to_string(port)},
            scratch_ / ("client-" + std::to_string(port) + ".txt"));
        EXPECT_TRUE(client->waitFor("\"ready\"")) << "the TUIO client did not start";
        return client;
    }

    // liblo's oscdump, listening on a port of its own.
    std::unique_ptr<Companion> startDump(uint16_t& port) {
        port = unusedPort();
        auto dump = std::make_unique<Companion>(std::vector<std::string>{"oscdump", "-L", std::to_string(port)},
                                                scratch_ / ("dump-" + std::to_string(port) + ".txt"));
        // Up once its port is taken.
        for (int i = 0; i < 200; ++i) {
            const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            const bool taken = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
            close(probe);
            if (taken) {
                return dump;
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "oscdump did not start";
        return dump;
    }

    ScratchDir scratch_;
};

std::string at(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

}  // namespace

// Each bad command line gets one line that says what is wrong and what to
// write instead, and status 2; nothing is opened.
TEST(TuioArguments, EachBadOneGetsItsLineAndStatus2) {
    const struct Case {
        std::vector<std::string> arguments;
        const char* line;
    } cases[] = {
        {{}, "no receiver: name at least one, as ADDRESS[:PORT] (192.168.1.20, or [fd00::20]:3333)"},
        {{"--screen"}, "no receiver"},
        {{"pc.local"}, "'pc.local' is not a numeric address, and host names are not looked up"},
        {{"localhost:3333"}, "'localhost:3333' is not a numeric address"},
        {{"10"}, "'10' is no IPv4 address: write an IPv4 address (192.168.1.20 or 192.168.1.20:3333)"},
        {{"192.168.1.300"}, "'192.168.1.300' is no IPv4 address"},
        {{"fd00::20"}, "'fd00::20' looks like an IPv6 address: write it in brackets, as [fd00::20] or [fd00::20]:3333"},
        {{"[fd00::20"}, "'[fd00::20' has no closing ']'"},
        {{"[fd00::zz]"}, "'[fd00::zz]' is no IPv6 address"},
        {{"[::1]3333"}, "'[::1]3333': after the ']' only :PORT may follow"},
        {{"127.0.0.1:"}, "'127.0.0.1:' names no port after the ':'"},
        {{"127.0.0.1:0"}, "'127.0.0.1:0': the port must be a number from 1 to 65535, not '0'"},
        {{"127.0.0.1:65536"}, "the port must be a number from 1 to 65535, not '65536'"},
        {{"127.0.0.1:33x"}, "not '33x'"},
        {{"127.0.0.1,127.0.0.1:3333"}, "'127.0.0.1:3333' names 127.0.0.1:3333 again: name each receiver once"},
        {{"127.0.0.1,"}, "'127.0.0.1,' holds an empty receiver: separate receivers with one comma"},
        {{",127.0.0.1"}, "holds an empty receiver"},
        {{"1.0.0.1", "1.0.0.2", "1.0.0.3", "1.0.0.4", "1.0.0.5", "1.0.0.6", "1.0.0.7", "1.0.0.8", "1.0.0.9"},
         "9 receivers: at most 8"},
        {{"--profile=2Dcur", "127.0.0.1"}, "'--profile=2Dcur': the profile is cur, obj or blb, as --profile=obj"},
        {{"--profile", "127.0.0.1"}, "unknown option '--profile': the options are --screen, --profile=cur|obj|blb"},
        {{"-s", "127.0.0.1"}, "unknown option '-s'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {TUIO_BINARY};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(c.line);
        const ProgramRun run = runProgram(argv);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        ASSERT_EQ(linesOf(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("camtrack-tuio: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("(see --help)\n"), std::string::npos) << run.err;
    }
    const ProgramRun help = runProgram({TUIO_BINARY, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: camtrack-tuio [--screen] [--profile=cur|obj|blb] ADDRESS[:PORT]...\n", 0), 0u);
}

// The light never seen, found, moving, lost, found again, off the display, and
// two lights, run in each profile: oscdump reads every bundle as TUIO 1.1
// lays it out, and the client adds, updates and removes the light where
// camtrack marks it, each finding a new session; it ends with nothing alive.
TEST_F(Tuio, ClientsSeeTheLightFoundMovedLostAndFoundAgain) {
    const std::vector<cv::Mat> frames = {
        frameOf({}),
        frameOf({}),
        frameOf({{{150, 140}, {40, 22}, 20}}),
        frameOf({{{165, 146}, {40, 22}, 35}}),
        frameOf({{{180, 152}, {40, 22}, 120}}),
        frameOf({}),                             // lost
        frameOf({{{200, 160}, {36, 24}, 70}}),  // found again
        frameOf({{{30, 30}, {40, 22}, 0}}),     // tracked, but off the display
        frameOf({{{120, 150}, {42, 26}, 150}, {{235, 120}, {28, 22}, 0}}),  // the larger wins
        frameOf({}),
    };
    // What the client sees: an event for each tracked frame and for each loss.
    const std::vector<std::pair<std::string, size_t>> expected = {
        {"add", 2}, {"update", 3}, {"update", 4}, {"remove", 4}, {"add", 6},
        {"remove", 6}, {"add", 8}, {"remove", 8}};
    BlobTracker tracker;
    const struct Profile {
        const char* option;
        const char* address;
        const char* setTypes;
    } profiles[] = {
        {"--profile=cur", "/tuio/2Dcur", "sifffff"},
        {"--profile=obj", "/tuio/2Dobj", "siiffffffff"},
        {"--profile=blb", "/tuio/2Dblb", "sifffffffffff"},
    };
    for (const Profile& profile : profiles) {
        SCOPED_TRACE(profile.option);
        uint16_t clientPort = 0, dumpPort = 0;
        const std::unique_ptr<Companion> client = startClient(clientPort);
        const std::unique_ptr<Companion> dump = startDump(dumpPort);
        Listener raw;
        const ProgramRun run = tuio({profile.option, at(clientPort), at(dumpPort) + "," + at(raw.port())},
                                    {cameraPlaying(frames)});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(linesOf(run.err).back(), "camtrack-tuio: the camera stopped delivering frames");

        // Every datagram a bundle, sent "immediately", far below 1,472 bytes.
        const std::vector<std::string> datagrams = raw.datagrams();
        for (const std::string& datagram : datagrams) {
            EXPECT_LE(datagram.size(), 1472u);
            EXPECT_EQ(datagram.substr(0, 16), std::string("#bundle\0\0\0\0\0\0\0\0\1", 16));
        }
        // oscdump: source, alive, set when tracked, fseq; fseq only grows.
        // An empty bundle first and last; one with the light for each
        // tracked frame, and an empty one at once after each loss.
        const std::vector<std::vector<std::string>> bundles = dumpedBundles(dump->stop());
        ASSERT_EQ(bundles.size(), datagrams.size());
        double lastSequence = 0;
        std::string lights;  // L for a bundle with the light, . for an empty one
        for (const std::vector<std::string>& bundle : bundles) {
            const bool withLight = bundle.size() == 4;
            lights += withLight ? 'L' : '.';
            ASSERT_EQ(bundle.size(), withLight ? 4u : 3u);
            for (const std::string& message : bundle) {
                EXPECT_EQ(message.rfind(std::string(profile.address) + " ", 0), 0u) << message;
            }
            EXPECT_EQ(bundle[0].rfind(std::string(profile.address) + " ss \"source\" \"camtrack-tuio@", 0), 0u);
            EXPECT_EQ(bundle[1].substr(0, bundle[1].find('"')),
                      std::string(profile.address) + (withLight ? " si " : " s "));
            if (withLight) {
                EXPECT_EQ(bundle[2].rfind(std::string(profile.address) + " " + profile.setTypes + " \"set\"", 0), 0u);
                const std::vector<double> set = dumpedNumbers(bundle[2]);
                // The velocities and accelerations: all 0.
                const size_t motion = std::string(profile.setTypes) == "sifffff" ? 3 : 5;
                for (size_t i = set.size() - motion; i < set.size(); ++i) {
                    EXPECT_EQ(set[i], 0.0) << bundle[2];
                }
            }
            const double sequence = dumpedNumbers(bundle.back())[0];
            EXPECT_EQ(bundle.back().rfind(std::string(profile.address) + " si \"fseq\"", 0), 0u);
            EXPECT_GT(sequence, lastSequence);
            lastSequence = sequence;
        }
        // Idle alives aside (twice a second while nothing is tracked).
        std::string sent;
        for (size_t i = 0; i < lights.size(); ++i) {
            if (lights[i] == 'L' || i == 0 || lights[i - 1] == 'L' || i + 1 == lights.size()) {
                sent += lights[i];
            }
        }
        EXPECT_EQ(sent, ".LLL.L.L..");

        // The client: every bundle taken (none dropped as late), the light's
        // events at camtrack's display points, and a new session each time.
        const std::vector<ClientEvent> all = clientEvents(client->stop());
        size_t datagramsSeen = 0, refreshes = 0;
        for (const ClientEvent& event : all) {
            datagramsSeen += event.event == "datagram";
            refreshes += event.event == "refresh";
        }
        EXPECT_EQ(datagramsSeen, datagrams.size());
        EXPECT_EQ(refreshes, datagrams.size());
        const std::vector<ClientEvent> events = objectEvents(all);
        ASSERT_EQ(events.size(), expected.size());
        std::vector<double> sessions;
        for (size_t i = 0; i < events.size(); ++i) {
            const ClientEvent& event = events[i];
            const size_t frame = expected[i].second;
            SCOPED_TRACE("event " + std::to_string(i) + ", frame " + std::to_string(frame));
            EXPECT_EQ(event.event, expected[i].first);
            const Detection detection = tracker.trackBlob(frames[frame]);
            ASSERT_TRUE(detection.found);
            const std::optional<DisplayPoint> point = cameraToDisplay(detection.centroid);
            ASSERT_TRUE(point);
            EXPECT_NEAR(event["x"], point->x / kDisplayWidth, 1e-4);
            EXPECT_NEAR(event["y"], point->y / kDisplayHeight, 1e-4);
            const ScreenPoint marked = cameraToScreen(detection.centroid);
            EXPECT_EQ(std::lrint(event["x"] * kDisplayWidth), marked.x);
            EXPECT_EQ(std::lrint(event["y"] * kDisplayHeight), marked.y);
            if (std::string(profile.option) != "--profile=cur") {
                EXPECT_NEAR(event["angle"], displayAngle(detection), 1e-3);
            }
            if (std::string(profile.option) == "--profile=obj") {
                EXPECT_EQ(event["classId"], 0.0);
            }
            if (std::string(profile.option) == "--profile=blb") {
                // Sizes as the mapping stretches the ellipse: roughly its axes' scale.
                EXPECT_GT(event["width"], 0.0);
                EXPECT_GT(event["height"], 0.0);
                EXPECT_GT(event["area"], 0.0);
                EXPECT_NEAR(event["area"], kPi / 4 * event["width"] * kDisplayWidth * event["height"] *
                                               kDisplayHeight / (double(kDisplayWidth) * kDisplayHeight),
                            0.1 * event["area"]);
            }
            if (event.event == "add") {
                for (double before : sessions) {
                    EXPECT_NE(event["session"], before);
                }
                sessions.push_back(event["session"]);
            } else {
                EXPECT_EQ(event["session"], sessions.back());
            }
        }
        // Sent as 0, the velocity is the client's own, from the positions.
        EXPECT_NE(events[1]["vx"], 0.0);
    }
}

// A stop signal or a button while the light is tracked: an empty alive is
// the last bundle, so the client removes the light; status 0.
TEST_F(Tuio, AStopLeavesNoGhost) {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 8; ++i) {
        frames.push_back(frameOf({{{150 + 5 * i, 140}, {40, 22}, 20}}));
    }
    const struct Case {
        const char* what;
        std::vector<std::string> settings;
    } cases[] = {
        {"SIGTERM", {"STANDIN_CAMERA_SIGNAL=15@4"}},
        {"SIGINT", {"STANDIN_CAMERA_SIGNAL=2@4"}},
        {"SIGHUP", {"STANDIN_CAMERA_SIGNAL=1@4"}},
        {"button 15", standInJoystick(scratch_ / "js0", "15@4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t port = 0;
        const std::unique_ptr<Companion> client = startClient(port);
        std::vector<std::string> settings = c.settings;
        settings.push_back(cameraPlaying(frames));
        const ProgramRun run = tuio({at(port)}, settings);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<ClientEvent> events = objectEvents(clientEvents(client->stop()));
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().event, "add");
        EXPECT_EQ(events.back().event, "remove");
        // Frames 0 to 3 sent; the one the stop came with never is.
        EXPECT_EQ(events.size(), 5u);
    }
}

// A run killed while the light is tracked leaves it alive at the client; a
// new run started at once removes it, and none of its bundles is dropped
// as late: its frame numbers go on above the killed run's.
TEST_F(Tuio, ARestartAfterAKillTakesOverAtTheClient) {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 6; ++i) {
        frames.push_back(frameOf({{{150 + 5 * i, 140}, {40, 22}, 20}}));
    }
    uint16_t port = 0;
    const std::unique_ptr<Companion> client = startClient(port);
    const ProgramRun killed = tuio({at(port)}, {cameraPlaying(frames), "STANDIN_CAMERA_SIGNAL=9@4"});
    EXPECT_EQ(killed.status, -1);
    const ProgramRun again = tuio({at(port)}, {cameraPlaying(frames, "again.txt")});
    EXPECT_EQ(again.status, 1);
    const std::vector<ClientEvent> all = clientEvents(client->stop());
    size_t datagrams = 0, refreshes = 0;
    for (const ClientEvent& event : all) {
        datagrams += event.event == "datagram";
        refreshes += event.event == "refresh";
    }
    EXPECT_GE(datagrams, 1u + 4u + 1u + 6u + 1u) << "the killed run's start and frames, the new run's";
    EXPECT_EQ(refreshes, datagrams) << "a bundle dropped as late";
    const std::vector<ClientEvent> events = objectEvents(all);
    ASSERT_EQ(events.size(), 4u + 1u + 6u + 1u);
    EXPECT_EQ(events[3].event, "update");
    // The new run's first bundle, its empty alive, removes the killed run's light.
    EXPECT_EQ(events[4].event, "remove");
    EXPECT_EQ(events[4]["session"], events[0]["session"]);
    EXPECT_EQ(events[5].event, "add");
    EXPECT_NE(events[5]["session"], events[0]["session"]);
    EXPECT_EQ(events.back().event, "remove");
}

// Nothing listens at first (the kernel answers port unreachable), then the
// receiver does: the loop never stalls, every frame is taken, the bundles
// arrive from then on, and the failure is said once.
TEST_F(Tuio, AReceiverThatListensLateGetsTheBundlesFromThenOn) {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 60; ++i) {
        frames.push_back(frameOf({{{140 + i, 140}, {40, 22}, 20}}));
    }
    const uint16_t port = unusedPort();
    std::vector<std::string> received;
    std::thread late([&] {
        std::this_thread::sleep_for(800ms);
        const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        ASSERT_EQ(bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        timeval wait{1, 0};
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[2048];
        for (ssize_t n; (n = recv(socket, buffer, sizeof buffer, 0)) > 0;) {
            received.emplace_back(buffer, size_t(n));
        }
        close(socket);
    });
    const ProgramRun run = tuio({at(port)}, {cameraPlaying(frames)});
    late.join();
    EXPECT_EQ(run.status, 1);
    size_t refused = 0;
    for (const std::string& line : linesOf(run.err)) {
        refused += line == "camtrack-tuio: sending to " + at(port) +
                               ": Connection refused (the bundles to it are dropped until it works)";
    }
    EXPECT_EQ(refused, 1u) << run.err;
    size_t taken = 0;
    for (const std::string& line : linesOf(fileText(scratch_ / "events.txt"))) {
        taken += line.find(" frame ") != std::string::npos;
    }
    EXPECT_EQ(taken, frames.size());
    // From 0.8 s on, of some 2 s at 30 frames a second: at least 20, and the end.
    EXPECT_GE(received.size(), 20u);
}

// With --screen the console shows camtrack's pictures, pixel for pixel;
// without it the runs above never opened a display (theirs does not exist).
TEST_F(Tuio, TheScreenShowsCamtracksPictures) {
    XvfbServer server(kDisplayWidth, kDisplayHeight);
    ASSERT_TRUE(server.running()) << "no Xvfb";
    std::vector<cv::Mat> frames = {frameOf({}), frameOf({{{150, 140}, {40, 22}, 20}}),
                                   frameOf({{{170, 150}, {40, 22}, 80}}), frameOf({}),
                                   frameOf({{{190, 130}, {30, 30}, 0}})};
    ASSERT_EQ(mkdir((scratch_ / "captures").c_str(), 0755), 0);
    uint16_t port = 0;
    const std::unique_ptr<Companion> client = startClient(port);
    std::vector<std::string> environment = standInEnvironment(server.name());
    environment.push_back(cameraPlaying(frames));
    environment.push_back("STANDIN_CAPTURE_DIR=" + (scratch_ / "captures"));
    const ProgramRun run = runProgram({TUIO_BINARY, "--screen", at(port)}, environment);
    EXPECT_EQ(run.status, 1) << run.err;
    cv::Mat expected(kDisplayHeight, kDisplayWidth, CV_8UC3);
    IplImage header = cvIplImage(expected);
    FrameStep step(&header);
    for (size_t i = 0; i <= frames.size(); ++i) {
        const std::string name = i < frames.size() ? "captures/before_frame_00" + std::to_string(i) + ".ppm"
                                                   : "captures/at_quit.ppm";
        const cv::Mat screen = cv::imread(scratch_ / name, cv::IMREAD_COLOR);
        ASSERT_EQ(screen.size(), expected.size()) << name;
        EXPECT_EQ(cv::norm(screen, expected, cv::NORM_INF), 0) << name;
        if (i < frames.size()) {
            step.processFrame(frames[i]);
        }
    }
    EXPECT_EQ(objectEvents(clientEvents(client->stop())).size(), 5u);
}
