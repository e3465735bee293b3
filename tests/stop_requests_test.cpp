// Tests of stop requests in-process: the signals are recorded, and SDL leaves them to the program.
#include "stop_requests.h"

#include <csignal>

#include <SDL.h>
#include <gtest/gtest.h>

#include "scoped_variable.h"

TEST(StopRequests, SignalsAreRecordedAndSdlLeavesThemToTheProgram) {
    catchStopRequests();
    struct sigaction before;
    sigaction(SIGTERM, nullptr, &before);
    {
        ScopedVariable video("SDL_VIDEODRIVER", "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        for (const int signal : {SIGTERM, SIGINT}) {
            struct sigaction now;
            sigaction(signal, nullptr, &now);
            // Otherwise SDL would turn the signal into a quit event the program never reads.
            EXPECT_EQ(now.sa_handler, before.sa_handler) << signal;
            EXPECT_EQ(now.sa_flags & SA_RESTART, 0) << "a camera wait must give up, " << signal;
        }
        SDL_Quit();
    }
    EXPECT_FALSE(stopRequested());
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        raise(signal);  // the test lives on: the request is only recorded
        EXPECT_TRUE(stopRequested()) << signal;
    }
}
