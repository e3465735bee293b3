// Stop requests: SIGTERM, SIGINT and SIGHUP recorded, and a camera wait that one always cuts short.
#pragma once

// From here on SIGTERM, SIGINT and SIGHUP only record a stop request, and a
// camera wait in progress gives up, however close to its start the request
// lands. Call it before SDL_Init: SDL then leaves these signals to the
// program instead of turning two of them into quit events nobody reads.
// SIGALRM is the program's own from here on.
void catchStopRequests();
bool stopRequested();

// Spans one blocking wait on the camera. A request made while it lives also
// starts wake-up ticks (SIGALRM), which interrupt the wait wherever it is;
// they stop when it ends. Check stopRequested() inside it, right before the
// wait: a request landing after that check still cuts the wait short.
class InterruptibleWait {
public:
    InterruptibleWait();
    ~InterruptibleWait();
    InterruptibleWait(const InterruptibleWait&) = delete;
    InterruptibleWait& operator=(const InterruptibleWait&) = delete;
};
