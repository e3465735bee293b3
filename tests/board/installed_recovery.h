// The installed board left alone: camtrack back by itself after a crash and after its camera's return, and only then.
#pragma once

#include <memory>
#include <string>

#include "vivid_loop.h"

namespace board {

// vivid as a camera that can be unplugged and plugged back: its loop goes
// and comes with the module.
class PluggableCamera {
public:
    PluggableCamera();
    bool ok() const { return loop_ != nullptr && loop_->ok(); }
    std::string error() const { return loop_ ? loop_->error() : "vivid is not loaded"; }
    VividLoop& loop() { return *loop_; }

    // vivid's Disconnect control, as a USB camera pulled out: camtrack's
    // capture fails, the device stays named until the module goes.
    bool disconnect();
    // The module unloaded as soon as nothing holds it (camtrack's end
    // included); false when it is still held after a minute.
    bool remove();
    // The module loaded again and its loop set up, then, when ANNOUNCED,
    // udev's rules applied as at a hot-plug (else the rule stays held back);
    // when that was done (CLOCK_MONOTONIC seconds), or -1.
    double plugBack(bool announced = true);
    // The package's udev rule held back, so that systemd does not see a new
    // video0 until released; released, udev's rules applied to the cameras as
    // at a hot-plug (false when that failed).
    bool holdRule();
    bool releaseRule();
    // The camera stays but delivers no frame (vivid drops every buffer).
    bool stall();
    // The stalled camera reset by the unit (a new run of
    // camtrack-camera-reset.service, video0 there again): its new loop set
    // up, stalled at once when STALLED, and the rule released; when the reset
    // was seen done (CLOCK_MONOTONIC seconds), or -1 when none came within
    // `timeout`.
    double awaitReset(double timeout, bool stalled);

private:
    std::unique_ptr<VividLoop> loop_;
    std::string stalledAt_;  // the reset unit's last run when the camera stalled
};

// Each scenario expects camtrack.service enabled, and leaves it so.
// A joystick quit stays a quit: the camera unplugged and plugged back starts
// nothing, with nobody logged in on tty1 and with a login there, which keeps it.
void checkCameraBackAfterQuit();
// A stop stays a stop, and a disabled unit stays off, whatever the camera does.
void checkCameraBackAfterStopOrDisable(PluggableCamera& camera);
// The camera back before camtrack's mark was made: the mark's own start brings camtrack back.
void checkCameraBackBeforeTheMark(PluggableCamera& camera);
// A camera that stays but stops delivering frames: reset by the unit, and
// camtrack back with it; at most 3 times in 10 minutes; never for a disabled unit.
void checkStalledCamera(PluggableCamera& camera);
// SIGKILL, then `systemctl start` at once: it works whether or not the unit has restarted camtrack.
void checkStartAfterKill(PluggableCamera& camera);
// SIGSEGV while tracking: camtrack back and tracking with no command.
void checkCrashRestart(PluggableCamera& camera);
// camtrack killed each time it comes back: the unit gives up, says so, gives the console back.
void checkCrashLoop(PluggableCamera& camera);
// The camera unplugged while tracking and plugged back, twice, then once while camtrack is still ending.
void checkCameraReplugged(PluggableCamera& camera);

}  // namespace board
