/*
 * Runs pause(), a timed dwell, against a scripted virtual clock and checks both the status it
 * returns and how many ticks it took. ScriptedTick wraps a VirtualTick and counts each wait().
 * After that count it fires the keys or E-stop presses the script puts on that tick, as if an
 * operator acted between two ticks. The Dwell fixture installs a fresh ScriptedTick for every run
 * and starts the real-time loop at 1000 Hz before calling pause with the fixture's feed rate.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "io_fixture.h"

namespace {

// A virtual tick that, at given tick numbers, presses keys or the E-stop
// as an operator would between two ticks.
class ScriptedTick final : public TickSource {
public:
    enum action_kind { key_code, estop_press };
    struct action {
        long at_tick;
        action_kind kind;
        int code;
    };
    ScriptedTick(SimMachine* sim, std::vector<action> script) : sim_(sim), script_(std::move(script)) {}

    void start(double hz) override { inner_.start(hz); }
    void stop() override { inner_.stop(); }
    // Actions fire after the inner wait and the increment, so the first wait already counts as
    // tick 1 and an action at tick 0 never fires. Several actions on one tick all fire, in script
    // order.
    void wait() override {
        inner_.wait();
        ++ticks_;
        for (const action& a : script_) {
            if (a.at_tick != ticks_) continue;
            if (a.kind == key_code) keys::deliver_raw(a.code);
            if (a.kind == estop_press) sim_->set_estop(true);
        }
    }
    double now() const override { return inner_.now(); }
    std::uint64_t overruns() const override { return 0; }
    // Every wait counts as an on-time tick, so no run is cut short by overruns.
    bool due() const override { return true; }
    bool real_time() const override { return false; }
    long ticks() const { return ticks_; }

private:
    VirtualTick inner_;
    SimMachine* sim_;
    std::vector<action> script_;
    long ticks_ = 0;
};

class Dwell : public MachineIoTest {
protected:
    // At 1000 Hz a dwell of s seconds lasts 1000 × s ticks, so 0.5 s is the 500 ticks an
    // undisturbed case expects. Replacing the ticker on each run restarts ticks() from 0.
    int run(float seconds, std::vector<ScriptedTick::action> script) {
        ticker = std::make_unique<ScriptedTick>(&sim, std::move(script));
        use_tick_source(ticker.get());
        begin_realtime(&software, 1000);
        return pause(&hardware, &software, seconds, &frate);
    }
    std::unique_ptr<ScriptedTick> ticker;
    float frate = 2.0f;
};

constexpr int esc = 0x01, space = 0x39, key_f = 0x21, key_s = 0x1F, key_p = 0x19;
constexpr auto press = ScriptedTick::key_code;
constexpr auto estop = ScriptedTick::estop_press;

TEST_F(Dwell, StatusesAndHowLongTheyTook) {
    struct dwell_case {
        const char* what;
        int e_stop;
        std::vector<ScriptedTick::action> script;
        int status;
        long ticks;
    };
    const dwell_case cases[] = {
        {"nothing pressed", 1, {}, 1, 500},
        {"Esc breaks at once", 1, {{10, press, esc}}, 13, 10},
        {"Space breaks at once", 1, {{10, press, space}}, 13, 10},
        {"P alone waits out the dwell", 1, {{10, press, key_p}}, 14, 500},
        {"P then Esc breaks", 1, {{10, press, key_p}, {20, press, esc}}, 13, 20},
        {"E-stop ends it", 1, {{30, estop, 0}}, 12, 30},
        {"hold line ends it too", 2, {{30, estop, 0}}, 12, 30},
        {"E-stop input off: ignored", 0, {{30, estop, 0}}, 1, 500},
        {"P then E-stop", 1, {{10, press, key_p}, {30, estop, 0}}, 12, 30},
        {"releases and other keys do nothing", 1, {{5, press, 0x99}, {6, press, 0x1E}}, 1, 500},
    };
    for (const dwell_case& c : cases) {
        // The fixture is shared by all cases, so the simulated E-stop and the last key are cleared
        // before each one. With e_stop 1 or 2 a press ends the dwell with 12, and with 0 it is
        // ignored.
        sim.set_estop(false);
        key.store(0);
        software.e_stop = c.e_stop;
        EXPECT_EQ(run(0.5f, c.script), c.status) << c.what;
        // A breaking case returns on the very tick its action fires, so Esc at tick 10 gives 10
        // ticks rather than 11.
        EXPECT_EQ(ticker->ticks(), c.ticks) << c.what;
    }
}

TEST_F(Dwell, ZeroTimeReturnsAtOnceWithTheHookRemoved) {
    EXPECT_EQ(run(0, {}), 1);
    EXPECT_EQ(ticker->ticks(), 0);
    keys::deliver_raw(esc);
    // Esc delivered after the run must not reach key, so the key hook is gone even when the dwell
    // never waited a tick.
    EXPECT_EQ(key.load(), 0) << "the hook is gone again";
}

TEST_F(Dwell, TrippedEStopEndsAfterOneTick) {
    software.e_stop = 1;
    sim.set_estop(true);
    EXPECT_EQ(run(5, {}), 12);
    // The E-stop is already pressed before the dwell starts, and one tick still passes before it
    // is noticed.
    EXPECT_EQ(ticker->ticks(), 1);
}

// F raises the feed rate by speed_inc and S lowers it. From 2.0 with a step of 0.5, the sequence
// F, F, S gives 2.5 + 0.5 − 0.5 = 2.5. S does nothing once the rate is at or below speed_inc.
TEST_F(Dwell, FeedRateKeys) {
    software.speed_inc = 0.5f;
    struct feed_case {
        float start;
        std::vector<ScriptedTick::action> script;
        float end;
    };
    const feed_case cases[] = {
        {2.0f, {{3, press, key_f}}, 2.5f},
        {2.0f, {{3, press, key_f}, {4, press, key_f}, {5, press, key_s}}, 2.5f},
        {2.0f, {{3, press, key_s}}, 1.5f},
        {0.5f, {{3, press, key_s}}, 0.5f},   // at speed_inc: unchanged
        {0.25f, {{3, press, key_s}}, 0.25f},  // below it: unchanged
    };
    for (const feed_case& c : cases) {
        frate = c.start;
        EXPECT_EQ(run(0.1f, c.script), 1);
        EXPECT_FLOAT_EQ(frate, c.end) << "from " << c.start;
    }
}

TEST_F(Dwell, LongDwellEndsOnTime) {
    // a float sum of dt would stop growing long before this
    begin_realtime(&software, 100000);
    double before = clock.now();
    EXPECT_EQ(pause(&hardware, &software, 400, &frate), 1);
    EXPECT_NEAR(clock.now() - before, 400, 1e-3);
}

}  // namespace
