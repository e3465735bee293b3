// The camera stand-in's event log (STANDIN_EVENT_LOG) and the clock it is kept on.
#pragma once

namespace standin {

// CLOCK_MONOTONIC in milliseconds: the log's time and the camera's.
double monotonicMs();
// Appends "<CLOCK_MONOTONIC ms> <event>" to the log, printf-style; nothing when there is none.
void logEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace standin
