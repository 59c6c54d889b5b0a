// A held key is released when in doubt, whatever its source: the answer to
// the keyboard-protocol query decides whether releases are trusted, and a key
// whose presses and repeats stop arriving counts as released even where
// releases are reported.
#include <curses.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "key_capture.h"
#include "platform/keys_sources.h"

namespace {

constexpr int right = 0x4D;
// EV_KEY and KEY_RIGHT of <linux/input-event-codes.h>, whose KEY_RIGHT
// would hide the curses one
constexpr int ev_key = 1, linux_key_right = 106;

class InDoubt : public KeyCapture {
protected:
    // Runs `at(t)` every 10 ms from 0 to `until` (s), with the terminal
    // thread's poll after it; returns the time the release of Right reached
    // the hook, or -1.
    static double release_of_right(const std::function<void(double)>& at, double until) {
        hook();
        for (double t = 0; t <= until + 1e-9; t += 0.01) {
            at(t);
            keys::poll_terminal(t);
            for (int code : captured())
                if (code == (right | 0x80)) return t;
        }
        return -1;
    }
    static bool near(double t, double at) { return t > at - 0.005 && t < at + 0.005; }
};

// A terminal or multiplexer that answers the query without the flag that
// reports event types sends no releases: trusting it ran a jog away.
TEST_F(InDoubt, OnlyAnAnswerWithEventTypesMakesReleasesTrusted) {
    struct reply_case {
        const char* what;
        const char* reply;
        keys::source_kind source;
        const char* told;
    };
    const reply_case cases[] = {
        {"no answer", "", keys::source_kind::inferred, "terminal, releases inferred"},
        {"disambiguate only", "\x1b[?1u", keys::source_kind::inferred, "terminal, releases inferred"},
        {"all but event types", "\x1b[?13u", keys::source_kind::inferred, "terminal, releases inferred"},
        {"event types", "\x1b[?2u", keys::source_kind::kitty, "terminal, releases reported"},
        {"everything asked for", "\x1b[?15u", keys::source_kind::kitty, "terminal, releases reported"},
    };
    for (const reply_case& c : cases) {
        TearDown();
        SetUp();
        feed(c.reply, 0);
        EXPECT_EQ(keys::current_source(), c.source) << c.what;
        EXPECT_STREQ(keys::source_name(keys::current_source()), c.told) << c.what;
        // one tap of Right as a plain terminal sends it, and nothing more
        const double released = release_of_right(
            [](double t) {
                if (near(t, 0.1)) keys::feed_terminal(KEY_RIGHT, t);
            },
            3);
        EXPECT_NEAR(released, 0.1 + keys::repeat_watch::default_delay, 0.015) << c.what;
    }
}

enum class event { press, repeat, release };
struct key_source {
    const char* what;
    const char* reply;                                // the answer to the query, if any
    std::function<void(event, double)> send;          // one event of Right at a time
};

// The three kinds of source, each sending Right as it would.
std::vector<key_source> every_source(keys::evdev_keyboard* keyboard) {
    return {
        {"terminal", "",
         [](event e, double t) {
             if (e != event::release) keys::feed_terminal(KEY_RIGHT, t);  // it has no releases to send
         }},
        {"protocol", "\x1b[?15u",
         [](event e, double t) {
             const char* type = e == event::press ? "1" : e == event::repeat ? "2" : "3";
             for (char c : std::string("\x1b[1;1:") + type + "C") keys::feed_terminal(static_cast<unsigned char>(c), t);
         }},
        {"evdev", "",
         [keyboard](event e, double t) {
             const int value = e == event::press ? 1 : e == event::repeat ? 2 : 0;
             keyboard->event(keys::device_event{ev_key, linux_key_right, value, t});
         }},
    };
}

struct timed_event {
    double at;  // s
    event what;
};

// Repeats of a key held from 0, as they reach the program: the first at
// 0.5 s, then one every `pace` (s) until `until`.
std::vector<timed_event> repeats(double pace, double until, double from = 0.5) {
    std::vector<timed_event> r;
    for (double t = from; t < until - 1e-9; t += pace) r.push_back({t, event::repeat});
    return r;
}

// What a hold did: the releases that came while the key still arrived (each
// stops the jog and the next arrival starts it again), and how long after
// the key's last arrival the final release came (the jog runs on that long).
struct hold_outcome {
    int stops;
    double run_on;  // s; negative when the key was never released
};

class InDoubtPatterns : public KeyCapture {
protected:
    // Plays `events` (in time order) through `source`, with the terminal
    // thread's polls every 5 ms up to `until` (s).
    hold_outcome play(const key_source& source, const std::vector<timed_event>& events, double until) {
        feed(source.reply, 0);
        hook();
        std::vector<double> releases;
        double last_arrival = 0;
        std::size_t next = 0;
        for (int tick = 0; tick * 0.005 <= until + 1e-9; ++tick) {
            const double t = tick * 0.005;
            const std::size_t before = captured().size();
            for (; next < events.size() && events[next].at <= t + 1e-9; ++next) {
                source.send(events[next].what, events[next].at);
                if (events[next].what != event::release) last_arrival = events[next].at;
            }
            keys::poll_terminal(t);
            for (std::size_t i = before; i < captured().size(); ++i)
                if (captured()[i] == (right | 0x80)) releases.push_back(t);
        }
        hold_outcome outcome{0, -1};
        for (double at : releases)
            if (at < last_arrival) ++outcome.stops;
        if (!releases.empty() && releases.back() >= last_arrival) outcome.run_on = releases.back() - last_arrival;
        return outcome;
    }
};

// One key held in the patterns a terminal sends under load, from each kind
// of source. Where releases are reported nothing but the release ends the
// hold, unless it is lost; where they are inferred the timeout follows the
// pace the repeats keep, so that it ends a hold soon after the last repeat
// without stopping a hold whose repeats come bunched.
TEST_F(InDoubtPatterns, HoldsStopOnlyWhenTheKeyComesUp) {
    struct pattern {
        const char* what;
        std::vector<timed_event> events;  // after the press at 0
        int stops_reported, stops_inferred;
        double run_on_reported, run_on_inferred;  // s, at most
    };
    auto with = [](std::vector<timed_event> a, const std::vector<timed_event>& b) {
        a.insert(a.end(), b.begin(), b.end());
        std::sort(a.begin(), a.end(), [](const timed_event& x, const timed_event& y) { return x.at < y.at; });
        return a;
    };
    // bunched as the protocol's repeats came under load: the first two 10 ms
    // apart, then every 70 ms
    const auto bunched = with({{0.5, event::repeat}, {4.0, event::release}}, repeats(0.07, 4.0, 0.51));
    // in threes, 2 ms apart, every 90 ms: the pace of 30 ms on average
    auto threes = std::vector<timed_event>{{4.0, event::release}};
    for (double t = 0.5; t < 4.0; t += 0.09)
        threes = with(threes, {{t, event::repeat}, {t + 0.002, event::repeat}, {t + 0.004, event::repeat}});
    // late: the terminal stalls for 250, 200 and 280 ms, then sends what
    // it held back at once
    std::vector<timed_event> late{{4.0, event::release}};
    for (const timed_event& r : repeats(0.03, 4.0)) {
        double at = r.at;
        for (auto [from, to] : {std::pair{1.5, 1.75}, {2.5, 2.7}, {3.2, 3.45}})
            if (at >= from && at < to) at = to;
        late.push_back({at, event::repeat});
    }
    std::sort(late.begin(), late.end(), [](const timed_event& x, const timed_event& y) { return x.at < y.at; });
    const pattern patterns[] = {
        {"a tap", {{0.05, event::release}}, 0, 0, 0.06, 0.76},
        {"steady", with({{4.0, event::release}}, repeats(0.03, 4.0)), 0, 0, 0.04, 0.1},
        {"bunched", bunched, 0, 0, 0.07, 0.18},
        {"in threes", threes, 0, 0, 0.1, 0.15},
        {"late", late, 0, 1, 0.04, 0.31},
        {"repeats stop, release lost", repeats(0.03, 2.0), 0, 0, 0.51, 0.1},
        {"tap, release lost", {}, 0, 0, 0.76, 0.76},
    };
    keys::evdev_keyboard keyboard;
    for (const key_source& source : every_source(&keyboard)) {
        for (const pattern& p : patterns) {
            TearDown();
            SetUp();
            const auto events = with({{0, event::press}}, p.events);
            const hold_outcome outcome = play(source, events, 5.0);
            const bool reported = std::string(source.what) != "terminal";
            const std::string what = std::string(source.what) + ", " + p.what;
            EXPECT_EQ(outcome.stops, reported ? p.stops_reported : p.stops_inferred) << what;
            EXPECT_GE(outcome.run_on, 0) << what << ": never released";
            EXPECT_LE(outcome.run_on, reported ? p.run_on_reported : p.run_on_inferred) << what;
            EXPECT_FALSE(keys::held(right)) << what;
        }
    }
}

// A keyboard that waits longer before it repeats than the delay assumed
// (--repeat-delay) is seen as let go before its first repeat: its first hold
// stops once, and from the repeats that follow the delay is learned, so that
// the next hold does not stop.
TEST_F(InDoubtPatterns, AnAssumedDelayShorterThanTheKeyboardsCostsTheFirstHoldOneStop) {
    keys::set_repeat_delay(0.3);
    keys::evdev_keyboard keyboard;
    for (const key_source& source : every_source(&keyboard)) {
        TearDown();
        SetUp();
        auto hold_from = [](double start) {
            std::vector<timed_event> e{{start, event::press}};
            for (const timed_event& r : repeats(0.03, start + 2.0, start + 0.66)) e.push_back(r);
            e.push_back({start + 2.0, event::release});
            return e;
        };
        EXPECT_EQ(play(source, hold_from(0), 2.5).stops, 1) << source.what << ", the first hold";
        captured().clear();
        EXPECT_EQ(play(source, hold_from(3.0), 5.5).stops, 0) << source.what << ", the next hold";
    }
    keys::set_repeat_delay(keys::repeat_watch::default_delay);
}

TEST_F(InDoubt, TheAssumedRepeatDelayIsAnOption) {
    keys::set_repeat_delay(0.3);
    TearDown();
    SetUp();
    const double released = release_of_right(
        [](double t) {
            if (near(t, 0)) keys::feed_terminal(KEY_RIGHT, t);
        },
        2);
    keys::set_repeat_delay(keys::repeat_watch::default_delay);
    EXPECT_NEAR(released, 0.3, 0.015);
}

}  // namespace
