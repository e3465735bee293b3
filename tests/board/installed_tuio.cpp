// camtrack-tuio@.service on the installed board: the README's command, the light at a receiver on 127.0.0.1, a crash ridden out, camtrack's unit kept off the network.
#include "installed_tuio.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "board_checks.h"
#include "camtrack_process.h"
#include "guest_system.h"
#include "installed_unit.h"
#include "report.h"
#include "screen_map.h"
#include "screens.h"
#include "tracker.h"

namespace board {
namespace {

constexpr uint16_t kPort = 3333;
// The README's address for the PC, which the board's loopback stands in for.
const char* const kReadmeAddress = "192.168.1.20";
const char* const kTuioUnit = "camtrack-tuio@127.0.0.1.service";
// Longer than the unit takes to start camtrack-tuio on a camera's return under emulation.
constexpr double kNothingStartsWatch = 10;
const char* const kTuioMark = "camtrack-awaits-camera@camtrack-tuio@127.0.0.1.service";

// A /tuio/2Dcur set message's session and position.
struct SentLight {
    int32_t session;
    float x;
    float y;
};

uint32_t word(const std::string& data, size_t at) {
    return at + 4 > data.size() ? 0
                                : uint32_t(uint8_t(data[at])) << 24 | uint32_t(uint8_t(data[at + 1])) << 16 |
                                      uint32_t(uint8_t(data[at + 2])) << 8 | uint8_t(data[at + 3]);
}

// The OSC string at `at` and the offset after its padding.
std::string oscString(const std::string& data, size_t& at) {
    const size_t end = data.find('\0', at);
    const std::string text = data.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = (end == std::string::npos ? data.size() : end) / 4 * 4 + 4;
    return text;
}

// The set message of a bundle, if it has one.
std::optional<SentLight> lightIn(const std::string& bundle) {
    for (size_t at = 16; at + 4 <= bundle.size();) {
        const size_t size = word(bundle, at);
        const std::string message = bundle.substr(at + 4, size);
        at += 4 + size;
        size_t in = 0;
        const std::string address = oscString(message, in);
        const std::string types = oscString(message, in);
        if (address != "/tuio/2Dcur" || types.rfind(",sifffff", 0) != 0 || oscString(message, in) != "set") {
            continue;
        }
        SentLight light;
        light.session = static_cast<int32_t>(word(message, in));
        const uint32_t x = word(message, in + 4), y = word(message, in + 8);
        std::memcpy(&light.x, &x, 4);
        std::memcpy(&light.y, &y, 4);
        return light;
    }
    return std::nullopt;
}

// A receiver on the board's loopback, as a PC's would be.
class Receiver {
public:
    Receiver() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(kPort);
        bound_ = bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval wait{1, 0};
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Receiver() { close(socket_); }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    bool bound() const { return bound_; }

    // The first light sent within `timeout` seconds whose session is not
    // `old`; when it came (CLOCK_MONOTONIC seconds) in *at.
    std::optional<SentLight> awaitLight(double timeout, int32_t old = -1, double* at = nullptr) {
        const double until = monotonicSeconds() + timeout;
        char buffer[2048];
        while (monotonicSeconds() < until) {
            const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
            if (n <= 0) continue;
            const std::optional<SentLight> light = lightIn(std::string(buffer, size_t(n)));
            if (light && light->session != old) {
                if (at != nullptr) *at = monotonicSeconds();
                return light;
            }
        }
        return std::nullopt;
    }

private:
    int socket_;
    bool bound_ = false;
};

// Where camtrack marks the shot's light, over the display's size.
bool atMarkedPoint(const SentLight& light, const Shot& shot, std::string& why) {
    BlobTracker tracker;
    const Detection detection = tracker.trackBlob(shot.frame);
    const std::optional<DisplayPoint> point = cameraToDisplay(detection.centroid);
    if (!detection.found || !point) {
        why = "the shot is not tracked here";
        return false;
    }
    const double dx = light.x - point->x / kDisplayWidth, dy = light.y - point->y / kDisplayHeight;
    why = "sent (" + fixed(light.x, 5) + ", " + fixed(light.y, 5) + "), camtrack marks (" +
          fixed(point->x / kDisplayWidth, 5) + ", " + fixed(point->y / kDisplayHeight, 5) + ")";
    return std::fabs(dx) <= 1e-4 && std::fabs(dy) <= 1e-4;
}

// The README's lines for the unit, the PC's address replaced by the board's loopback.
std::string readmeCommand() {
    std::string lines = output("grep -E '^sudo systemctl (disable --now camtrack.service|enable --now camtrack-tuio@)' "
                               "/usr/share/doc/camtrack/README.md");
    for (size_t at; (at = lines.find(kReadmeAddress)) != std::string::npos;) {
        lines.replace(at, std::strlen(kReadmeAddress), "127.0.0.1");
    }
    for (size_t at; (at = lines.find("sudo ")) != std::string::npos;) {
        lines.erase(at, 5);  // the agent is root
    }
    for (char& c : lines) {
        if (c == '\n') c = ';';
    }
    return lines;
}

// The camera pulled while camtrack-tuio sends: it ends, failed, and its
// unit awaits the camera; false (and a failure) when not.
bool tuioEndsWithoutCamera(PluggableCamera& camera, const std::string& scenario) {
    camera.disconnect();
    const double until = monotonicSeconds() + kExitTimeout;
    while ((unitProperty("ActiveState", kTuioUnit) != "failed" || unitProperty("ActiveState", kTuioMark) != "active") &&
           monotonicSeconds() < until) {
        usleep(100000);
    }
    if (unitProperty("ActiveState", kTuioMark) != "active") {
        fail(scenario, "camtrack-tuio does not end awaiting its camera: " + unitProperty("ActiveState", kTuioUnit) +
                           ", its mark " + unitProperty("ActiveState", kTuioMark));
        return false;
    }
    return camera.remove();
}

// Its camera unplugged and plugged back: camtrack-tuio sends again, a new
// session, with no command; after a stop while it awaited the camera, not.
void checkTuioCameraBack(PluggableCamera& camera, Receiver& receiver, const Shot& shot, int32_t session) {
    const std::string scenario = "camtrack-tuio's camera unplugged and plugged back";
    if (!tuioEndsWithoutCamera(camera, scenario)) return;
    if (camera.plugBack() < 0) {
        fail(scenario, "vivid does not come back: " + camera.error());
        return;
    }
    camera.loop().show(shot.frame);
    double at = 0;
    const std::optional<SentLight> light = receiver.awaitLight(kStartTimeout, session, &at);
    light ? pass(scenario + ": camtrack-tuio is back and sends the light as a new session, with no command")
          : fail(scenario, "no light sent; " + unitProperty("ActiveState", kTuioUnit));
    const double appeared = atof(unitProperty("ActiveEnterTimestampMonotonic", "dev-video0.device").c_str()) / 1e6;
    figure(scenario + ": the camera's appearance (dev-video0.device) to the next light sent, s", fixed(at - appeared));
    if (!light) return;
    const std::string stopped = "camtrack-tuio's camera back after systemctl stop while it awaited the camera";
    if (!tuioEndsWithoutCamera(camera, stopped)) return;
    shell(std::string("systemctl stop ") + kTuioUnit);
    if (camera.plugBack() < 0) {
        fail(stopped, "vivid does not come back: " + camera.error());
        return;
    }
    camera.loop().show(shot.frame);
    receiver.awaitLight(kNothingStartsWatch, light->session)
        ? fail(stopped, "camtrack-tuio sends again: " + unitProperty("ActiveState", kTuioUnit))
        : pass(stopped + ": camtrack-tuio stays " + unitProperty("ActiveState", kTuioUnit));
}

}  // namespace

void checkTuioUnit(PluggableCamera& camera) {
    const char* const kScenario = "camtrack-tuio unit";
    Receiver receiver;
    if (!receiver.bound()) {
        fail(kScenario, "port 3333 of 127.0.0.1 is taken");
        return;
    }
    const std::string command = readmeCommand();
    if (command.find("camtrack-tuio@127.0.0.1.service") == std::string::npos) {
        fail(kScenario, "the installed README has no command for it: " + quoted(command));
        return;
    }
    const Shot shot = ellipseShot({150, 120}, 30);
    camera.loop().show(shot.frame);
    const double started = monotonicSeconds();
    if (!shell(command)) {
        fail(kScenario, "the README's command " + quoted(command) + " failed");
        return;
    }
    double at = 0;
    const std::optional<SentLight> light = receiver.awaitLight(kStartTimeout, -1, &at);
    std::string why;
    light && atMarkedPoint(*light, shot, why)
        ? pass("the README's command starts camtrack-tuio, which sends the camera's light where camtrack marks it: " + why)
        : fail(kScenario, light ? why : "no light sent; " + unitProperty("ActiveState", kTuioUnit));
    figure("camtrack-tuio unit: the README's command to the first light sent, s", fixed(at - started));
    // camtrack's unit stays as closed as before.
    const std::string closed = unitProperty("PrivateNetwork") + ", " + unitProperty("IPAddressDeny") + ", " +
                               unitProperty("RestrictAddressFamilies");
    figure("camtrack.service's PrivateNetwork, IPAddressDeny, RestrictAddressFamilies", closed);
    unitProperty("PrivateNetwork") == "yes" && unitProperty("ActiveState") != "active"
        ? pass("camtrack.service is stopped by camtrack-tuio and stays without a network")
        : fail("camtrack.service beside camtrack-tuio", unitState() + "; " + closed);

    if (light) {
        const std::string pid = unitProperty("MainPID", kTuioUnit);
        const double died = monotonicSeconds();
        shell("kill -SEGV " + pid);
        double back = 0;
        const std::optional<SentLight> again = receiver.awaitLight(kStartTimeout, light->session, &back);
        const std::string newPid = unitProperty("MainPID", kTuioUnit);
        again && newPid != pid && newPid != "0"
            ? pass("SIGSEGV of camtrack-tuio: the unit brings it back, sending the light as a new session")
            : fail("SIGSEGV of camtrack-tuio", "not back; " + unitProperty("ActiveState", kTuioUnit) + ", pid " + pid +
                                                 " then " + newPid);
        figure("camtrack-tuio SIGSEGV: the death to the next light sent, s", fixed(back - died));
        if (again) checkTuioCameraBack(camera, receiver, shot, again->session);
    }
    shell(std::string("systemctl disable --now ") + kTuioUnit + "; systemctl enable " + kUnit);
    camera.loop().show(blackFrame());  // so that the next start's checkerboard stays to be seen
}

}  // namespace board
