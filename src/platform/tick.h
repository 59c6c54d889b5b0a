// The periodic tick that times every iteration of the step loop and the dwell.
// A source is started at a frequency and then waited on once per iteration;
// the caller assumes exactly one period has passed when wait() returns.
#pragma once
#include <cstdint>

class TickSource {
public:
    virtual ~TickSource() = default;
    virtual void start(double frequency_hz) = 0;
    virtual void stop() = 0;
    // Returns at the next tick. Never allocates, never touches the terminal.
    virtual void wait() = 0;
    // Seconds of tick time since the source was created (simulated for the
    // virtual source, monotonic for the real-time one).
    virtual double now() const = 0;
    virtual std::uint64_t overruns() const = 0;
};

// Runs the real-time source alone for `seconds` and prints what it achieved;
// returns the process exit status.
int run_latency_test(double seconds);
