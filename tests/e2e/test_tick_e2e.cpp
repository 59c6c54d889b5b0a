// The real-time tick in the real program: a steady held jog on the
// simulated machine never stalls, as the kernel's real-time throttling
// would stop a tick that never sleeps for tens of milliseconds each second.
#include <gtest/gtest.h>

#include <cstring>

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_folder.h"
#include "pin_trace.h"
#include "setup/setup.h"
#include "tmux_session.h"

namespace {

// True when this process may run under SCHED_FIFO, as the program will.
bool realtime_granted() {
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2) return false;
    sched_param fifo{};
    fifo.sched_priority = 1;
    if (sched_setscheduler(0, SCHED_FIFO, &fifo) != 0) return false;
    sched_param normal{};
    sched_setscheduler(0, SCHED_OTHER, &normal);
    return true;
}

// Beside the program, a real-time thread of a higher priority than its tick
// wakes every millisecond and keeps the longest it was kept from running.
// What holds it up (other real-time work, or the host of a virtual machine
// stopping its processors) holds up any tick too, and no program can help
// that: a stall seen here makes a gap in the step train no fault of ours.
class StallWatch {
public:
    StallWatch() : thread_([this] { watch(); }) {}
    ~StallWatch() { stop(); }
    // Stops watching; the longest stall seen, s.
    double stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        return worst_;
    }

private:
    static double now() {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
    }
    void watch() {
        sched_param above_the_tick{};
        above_the_tick.sched_priority = 41;
        sched_setscheduler(0, SCHED_FIFO, &above_the_tick);
        double wake_at = now();
        while (!stopping_) {
            wake_at += 1e-3;
            timespec until{static_cast<time_t>(wake_at), static_cast<long>((wake_at - std::floor(wake_at)) * 1e9)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
            const double late = now() - wake_at;
            worst_ = std::max(worst_, late);
            if (late > 1e-3) wake_at = now();
        }
    }
    std::atomic<bool> stopping_{false};
    double worst_ = 0;  // s
    std::thread thread_;
};

// Kitty keyboard protocol input, as tmux send-keys -H takes it: the answer
// to the program's query (event types reported), and Right pressed,
// repeated and released.
constexpr const char* protocol_answer = "1b 5b 3f 31 35 75";
constexpr const char* right_press = "1b 5b 31 3b 31 3a 31 43";
constexpr const char* right_repeat = "1b 5b 31 3b 31 3a 32 43";
constexpr const char* right_release = "1b 5b 31 3b 31 3a 33 43";

TEST(TickE2E, AHeldJogOfThreeSecondsNeverStalls) {
    if (!realtime_granted())
        GTEST_SKIP() << "real-time scheduling is not granted (run as root or with an rtprio limit on two or more "
                        "processors): only a real-time tick is throttled";
    TempFolder home;
    hard_setup h;
    soft_setup s;
    define_data(&h, &s);
    h.accel_x = 1000;
    h.vel_x = 40;
    s.fjog_x = 10;  // 1000 steps a second: an edge every half millisecond
    std::strcpy(s.password, "none");  // a configuration is saved with its own password
    ASSERT_TRUE(save_setup(&h, &s, "SETUP.INI"));
    const std::string trace = home.path() + "/pins.vcd";
    TmuxSession t(QUILLON_BINARY, "--home " + home.path() + " --keys terminal --trace " + trace);
    ASSERT_TRUE(t.shows("Alt-(F,S,O,H) or F1 For Help.")) << t.screen();
    t.keys(std::string("-H ") + protocol_answer);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    StallWatch watch;
    t.keys(std::string("-H ") + right_press);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        t.keys(std::string("-H ") + right_repeat);
    }
    t.keys(std::string("-H ") + right_release);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double stalled = watch.stop();
    t.keys("Escape");
    ASSERT_TRUE(t.shows("Are You Sure You Want To Exit?")) << t.screen();
    t.keys("Enter");
    ASSERT_EQ(t.exit_status(), 0) << t.screen();

    std::vector<std::int64_t> edges = PinTrace(trace).changes("X_STEP_pin2");
    std::erase(edges, 0);  // the levels the trace starts with
    ASSERT_GT(edges.size(), 1000u) << "the jog ran";
    EXPECT_GT(edges.back() - edges.front(), 2'500'000'000) << "one jog of about three seconds";
    std::int64_t longest = 0;
    for (std::size_t i = 1; i < edges.size(); ++i) longest = std::max(longest, edges[i] - edges[i - 1]);
    if (stalled >= 0.01)
        GTEST_SKIP() << "this computer kept a real-time thread above the tick from running for "
                     << std::lround(stalled * 1e3) << " ms during the jog (other real-time work, or the host of a "
                     << "virtual machine): the longest gap between step edges, " << longest / 1'000'000
                     << " ms, cannot be judged";
    EXPECT_LE(longest, 15'000'000) << "ns between two X step edges";
}

}  // namespace

namespace {

// The latency test searches the rates by halves, from the highest the
// computer allows, names one it tried that kept its lateness under a
// quarter of the period, and tells how the tick sleeps at that rate.
TEST(TickE2E, TheLatencyTestRecommendsATickRate) {
    const std::string out = shell_output(std::string(QUILLON_BINARY) + " --latency-test 1 2>&1");
    std::smatch m;
    const bool recommended = std::regex_search(out, m, std::regex("Recommended option: --tick-rate ([0-9]+)\n"));
    ASSERT_TRUE(recommended || out.find("No rate down to") != std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("At [0-9]+ Hz the (tick sleeps until [0-9]+ us before each deadline"
                                                  "|period is too short to sleep in)")))
        << out;
    std::vector<double> rates;
    std::istringstream lines(out.substr(out.find("ticks lost")));
    std::string line;
    std::getline(lines, line);
    for (double rate; std::getline(lines, line) && std::istringstream(line) >> rate;) rates.push_back(rate);
    ASSERT_FALSE(rates.empty()) << out;
    EXPECT_LE(rates.front(), 100000);
    if (recommended) {
        EXPECT_NE(std::find(rates.begin(), rates.end(), std::stod(m[1])), rates.end()) << "a rate it tried";
    }
}

}  // namespace

namespace {

// A dry run times a job at the rate the machine runs: the console keeps the
// rate its tick ran at with the machine folder, `quillon run` takes it from
// there unless --tick-rate says otherwise, and the summary says which.
TEST(TickE2E, ADryRunTimesTheJobAtTheConsolesRate) {
    TempFolder home;
    TempFolder::write("JOB.TXT", "G20 G90\nG1 X1 F10\nM30\n");
    const std::string run = std::string(QUILLON_BINARY) + " run --json --home " + home.path() + " JOB.TXT";
    const std::string before = shell_output(run + " 2>/dev/null");
    EXPECT_NE(before.find("\"tick_rate_from\":\"realtime_budget\""), std::string::npos) << before;

    TmuxSession t(QUILLON_BINARY, "--home " + home.path() + " --tick-rate 9000");
    ASSERT_TRUE(t.shows("Alt-(F,S,O,H) or F1 For Help.")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.shows("Are You Sure You Want To Exit?")) << t.screen();
    t.keys("Enter");
    ASSERT_EQ(t.exit_status(), 0) << t.screen();

    const std::string after = shell_output(run + " 2>/dev/null");
    EXPECT_NE(after.find("\"tick_rate_hz\":9000,\"tick_rate_from\":\"console\""), std::string::npos) << after;
    const std::string asked = shell_output(run + " --tick-rate 5000 2>/dev/null");
    EXPECT_NE(asked.find("\"tick_rate_hz\":5000,\"tick_rate_from\":\"option\""), std::string::npos) << asked;
    const std::string text = shell_output(std::string(QUILLON_BINARY) + " run --home " + home.path() + " JOB.TXT 2>&1");
    EXPECT_NE(text.find("timed at a tick rate of 9000 Hz: the rate the console last ran at with this machine folder"),
              std::string::npos)
        << text;
}

}  // namespace
