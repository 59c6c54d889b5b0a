/*
 * Tests the source that infers key releases from curses input, which reports only presses and
 * autorepeats. The fixture plays timed arrivals against 10 ms polls and records when each raw code
 * reached the hook. The checks bound how soon a release is inferred after the last autorepeat.
 * They also check that a first long hold teaches the keyboard's delay, and that another key or
 * lost focus releases at once.
 */
#include <curses.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "key_capture.h"
#include "platform/keys_sources.h"

namespace {

// These are the make codes of Up, Down and the minus key; a release is one of these plus 0x80.
constexpr int up = 0x48, down = 0x50, minus = 0x0C;

// Plays terminal key arrivals (time in s, wgetch value) with the terminal
// thread's polls every 10 ms in between, up to `until`, and returns every
// raw code with the time it reached the hook.
class Inferred : public KeyCapture {
protected:
    struct arrival {
        double at;
        int ch;
    };
    std::vector<std::pair<int, double>> play(const std::vector<arrival>& arrivals, double until) {
        hook();
        std::vector<std::pair<int, double>> seen;
        std::size_t next = 0;
        // The 1e-9 slack keeps the last tick, and arrivals that fall on a tick, despite the sum of
        // 0.01 steps drifting.
        for (double now = 0; now <= until + 1e-9; now += 0.01) {
            // Codes captured from here on belong to this tick.
            std::size_t before = captured().size();
            while (next < arrivals.size() && arrivals[next].at <= now + 1e-9) keys::feed_terminal(arrivals[next++].ch, now);
            keys::poll_terminal(now);
            for (std::size_t i = before; i < captured().size(); ++i) seen.emplace_back(captured()[i], now);
        }
        return seen;
    }
    // A key held from `from` to `to`: the press, and autorepeats after
    // `delay` every `interval` while it is down.
    static std::vector<arrival> hold(int ch, double from, double to, double delay, double interval) {
        std::vector<arrival> a{{from, ch}};
        for (double t = from + delay; t < to; t += interval) a.push_back({t, ch});
        return a;
    }
    // Returns the time of the first release of `make`, or -1 if it never came.
    static double release_time(const std::vector<std::pair<int, double>>& seen, int make) {
        for (auto [code, at] : seen)
            if (code == (make | 0x80)) return at;
        return -1;
    }
};

TEST_F(Inferred, ReleaseFollowsTheEndOfTheAutorepeat) {
    struct hold_case {
        const char* what;
        double held_for, delay, interval;
        double released_after_min, released_after_max;  // s after the key really came up
    };
    const hold_case cases[] = {
        {"a tap", 0.1, 0.66, 0.04, 0.64, 0.67},
        {"held past the X11 delay", 2.0, 0.66, 0.04, 0.0, 0.16},
        {"held with a short delay and a fast rate", 1.5, 0.25, 0.033, 0.0, 0.16},
        {"held with a slow rate", 1.5, 0.5, 0.1, 0.0, 0.16},
    };
    for (const hold_case& c : cases) {
        // A fresh source for each case, so a delay learned in one case does not carry into the
        // next.
        keys::stop_source();
        SetUp();
        auto seen = play(hold(KEY_UP, 0, c.held_for, c.delay, c.interval), c.held_for + 1.5);
        ASSERT_FALSE(seen.empty()) << c.what;
        EXPECT_EQ(seen.front().first, up) << c.what;
        double released = release_time(seen, up);
        ASSERT_GE(released, 0) << c.what << ": never released";
        // the last arrival before the key came up
        double last = 0;
        // Rebuilding the arrivals finds the last one: held 2.0 s with a 0.66 delay and 0.04 rate,
        // it is the repeat near 1.98 s.
        for (const arrival& a : hold(KEY_UP, 0, c.held_for, c.delay, c.interval)) last = a.at;
        EXPECT_GE(released - last, 0.0) << c.what;
        // The 0.011 allows one poll of lateness either way.
        EXPECT_GE(released - c.held_for, c.released_after_min - 0.011) << c.what;
        EXPECT_LE(released - c.held_for, c.released_after_max + 0.011) << c.what;
        EXPECT_FALSE(keys::held(up)) << c.what;
        // never released while the autorepeat still arrived
        for (auto [code, at] : seen) EXPECT_TRUE(code != (up | 0x80) || at >= last) << c.what << " at " << at;
    }
}

TEST_F(Inferred, TheKeyboardsDelayIsLearnedSoATapStopsSooner) {
    // a first hold shows a 0.3 s delay and a 30 ms rate
    auto first = play(hold(KEY_RIGHT, 0, 1.0, 0.3, 0.03), 1.5);
    captured().clear();
    auto tap = play({{0, KEY_RIGHT}}, 1.0);
    double released = release_time(tap, 0x4D);
    // The tap is released at the learned 0.3 s delay plus 0.1 s, sooner than the default.
    EXPECT_NEAR(released, 0.3 + 0.1, 0.015);
}

TEST_F(Inferred, TwoQuickPressesAreNoAutorepeatToLearnFrom) {
    // Presses 0.3 s apart are separate taps, so the next tap still waits the default delay.
    play({{0, '-'}, {0.3, '-'}, {0.6, '-'}}, 2.0);
    captured().clear();
    auto tap = play({{0, '-'}}, 1.0);
    EXPECT_NEAR(release_time(tap, minus), keys::repeat_watch::default_delay, 0.015);
}

TEST_F(Inferred, AnotherKeyReleasesTheHeldOneAtOnce) {
    auto seen = play({{0, KEY_UP}, {0.2, KEY_DOWN}}, 0.3);
    std::vector<int> codes;
    for (auto [code, at] : seen) codes.push_back(code);
    // Down at 0.2 s releases Up in the same tick, before Down's own press.
    EXPECT_EQ(codes, (std::vector<int>{up, up | 0x80, down}));
    EXPECT_NEAR(release_time(seen, up), 0.2, 1e-9);
}

TEST_F(Inferred, LosingTheFocusReleasesAtOnce) {
    hook();
    keys::feed_terminal(KEY_PPAGE, 0);
    EXPECT_TRUE(keys::held(0x49));
    feed("\x1b[O", 0.05);
    EXPECT_FALSE(keys::held(0x49));
    EXPECT_EQ(captured(), (std::vector<int>{0x49, 0xC9}));
}

TEST_F(Inferred, PressesReachTheConsoleOnlyWithoutTheHook) {
    keys::feed_terminal(KEY_UP, 0);
    keys::feed_terminal('-', 0.01);
    EXPECT_EQ(console_keys(), (std::vector<int>{1072, '-'}));
    EXPECT_TRUE(keys::held(minus));
    EXPECT_FALSE(keys::held(up)) << "the Up key was released when '-' came";
    hook();
    keys::feed_terminal(KEY_UP, 0.02);
    EXPECT_TRUE(console_keys().empty());
    // Hooking in the middle of a hold keeps the state: the new Up first releases the held minus.
    EXPECT_EQ(captured(), (std::vector<int>{minus | 0x80, up}));
}

}  // namespace
