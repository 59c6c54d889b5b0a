// A held key is released when in doubt, whatever its source: the answer to
// the keyboard-protocol query decides whether releases are trusted, and a key
// whose presses and repeats stop arriving counts as released even where
// releases are reported.
#include <curses.h>
#include <gtest/gtest.h>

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

// The same streams of one key from each kind of source. Releases reported
// by the source end the hold at once; whatever the source, a key that falls
// silent is released after the repeat timeout, and never while it repeats.
TEST_F(InDoubt, AHeldKeyEndsWithItsReleaseOrItsSilence) {
    enum class event { press, repeat, release };
    struct source_case {
        const char* what;
        const char* reply;                                // the answer to the query, if any
        std::function<void(event, double)> send;          // one event of Right at a time
    };
    keys::evdev_keyboard keyboard;
    const source_case sources[] = {
        {"terminal", "",
         [](event e, double t) {
             if (e != event::release) keys::feed_terminal(KEY_RIGHT, t);  // it has no releases to send
         }},
        {"protocol", "\x1b[?15u",
         [](event e, double t) {
             const char* type = e == event::press ? "1" : e == event::repeat ? "2" : "3";
             feed(std::string("\x1b[1;1:") + type + "C", t);
         }},
        {"evdev", "",
         [&keyboard](event e, double t) {
             const int value = e == event::press ? 1 : e == event::repeat ? 2 : 0;
             keyboard.event(keys::device_event{ev_key, linux_key_right, value, t});
         }},
    };
    struct stream_case {
        const char* what;
        double repeats_until;   // s; 0 = no repeats (they would start at 0.5 s, every 30 ms)
        double release_at;      // s, when the key really comes up; 0 = its release is lost
        double reported_release;  // s, when a source that reports releases lets it go
        double inferred_release;  // s, when a plain terminal's key is let go
    };
    const stream_case streams[] = {
        {"tap", 0, 0.05, 0.05, 0.75},
        {"hold with repeats", 2.0, 2.0, 2.0, 2.09},
        {"hold, then silence", 1.0, 0, 1.07, 1.07},
        {"release lost", 0, 0, 0.75, 0.75},
    };
    for (const source_case& source : sources) {
        for (const stream_case& stream : streams) {
            TearDown();
            SetUp();
            feed(source.reply, 0);
            double last_arrival = 0;
            const double released = release_of_right(
                [&](double t) {
                    if (near(t, 0)) source.send(event::press, t);
                    const bool repeating = stream.repeats_until > 0 && t >= 0.5 - 1e-9 && t < stream.repeats_until;
                    // repeats every 30 ms: on every third poll
                    if (repeating && static_cast<int>(t * 100 + 0.5) % 3 == 2) {
                        source.send(event::repeat, t);
                        last_arrival = t;
                    }
                    if (stream.release_at > 0 && near(t, stream.release_at)) source.send(event::release, t);
                },
                4);
            const double expected = std::string(source.what) == "terminal" ? stream.inferred_release
                                                                           : stream.reported_release;
            EXPECT_NEAR(released, expected, 0.045) << source.what << ", " << stream.what;
            EXPECT_GE(released, last_arrival) << source.what << ", " << stream.what << ": released while repeating";
            EXPECT_FALSE(keys::held(right)) << source.what << ", " << stream.what;
        }
    }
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
