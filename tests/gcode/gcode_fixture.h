// The interpreter on the console's records, driving the simulated machine
// in virtual time: programs are handed over word by word as the runner
// does, and the motors' step counts are compared with the position record.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "../control/test_manual_fixture.h"
#include "gcode/gcode.h"

// Passes everything to the simulated machine and keeps a log of what the
// machine did, in order: each axis's turning points and the writes at
// which motion and output changes happened.
class RecordingPort final : public ParallelPort {
public:
    explicit RecordingPort(SimMachine& sim) : sim_(sim) {}
    std::uint8_t read_status() override { return sim_.read_status(); }
    std::uint8_t read_control() override { return sim_.read_control(); }
    void write_control(std::uint8_t value) override {
        sim_.write_control(value);
        output_writes.push_back(writes);
    }
    void write_data(std::uint8_t value) override {
        sim_.write_data(value);
        ++writes;
        for (int a = 0; a < SimMachine::axes; ++a) {
            const long now = sim_.net_steps(a);
            if (now == last_[a]) continue;
            const int dir = now > last_[a] ? 1 : -1;
            if (dir != dir_[a] && dir_[a] != 0) turns[a].push_back(last_[a]);
            dir_[a] = dir;
            last_[a] = now;
            if (first_step[a] < 0) first_step[a] = writes;
            last_step[a] = writes;
        }
    }
    // The turning points of `axis` and where it stands, in steps.
    std::vector<long> path(int axis) const {
        std::vector<long> p = turns[axis];
        p.push_back(last_[axis]);
        return p;
    }

    long writes = 0;
    std::vector<long> turns[SimMachine::axes];
    long first_step[SimMachine::axes] = {-1, -1, -1, -1};
    long last_step[SimMachine::axes] = {-1, -1, -1, -1};
    std::vector<long> output_writes;  // the data writes made before each control write

private:
    SimMachine& sim_;
    long last_[SimMachine::axes] = {};
    int dir_[SimMachine::axes] = {};
};

// The look-ahead depth the interpreter tests run with: one element, or
// the depth QUILLON_TEST_LOOKAHEAD names, so that the same tests also run
// over a deep queue.
inline int lookahead_asked() {
    const char* asked = std::getenv("QUILLON_TEST_LOOKAHEAD");
    return asked ? std::atoi(asked) : 1;
}

class GcodeTest : public ConsoleMachineTest {
protected:
    void SetUp() override {
        ConsoleMachineTest::SetUp();
        recorder = std::make_unique<RecordingPort>(*sim);
        use_port(recorder.get());
        reset_gcode_state();
        c->gcode.safer = 0;
        c->gcode.relarc = 0;
        c->gcode.lookahead = lookahead_asked();
        results.clear();
        call(gcode_continuous, 0);
    }

    int call(int ch, double num) {
        return do_gcode(&c->hardware, &c->software, &c->gcode, &c->ctrl, &c->world, ch, num);
    }
    // One word ("X1.5") or the end of the line ("\n").
    int word(const char* text) {
        if (text[0] == '\n') return call(gcode_end_of_line, 0);
        return call(text[0], std::strtod(text + 1, nullptr));
    }

    static bool stops_run(int status) { return (status >= 3 && status <= 10) || status == 12 || (status >= 22 && status <= 24); }

    // Hands `text` over as the runner would: each word, an end-of-line
    // mark after every line, stopping at a status that stops the run.
    // Returns the last status; every status is kept in `results`.
    int program(const std::string& text) {
        int status = 1;
        for (std::size_t i = 0; i < text.size();) {
            const char ch = text[i];
            if (ch == '\n') {
                status = call(gcode_end_of_line, 0);
                ++i;
            } else if (std::isalpha(static_cast<unsigned char>(ch))) {
                char* end;
                const double num = std::strtod(text.c_str() + i + 1, &end);
                status = call(std::toupper(ch), num);
                i = end - text.c_str();
            } else {
                ++i;
                continue;
            }
            results.push_back(status);
            if (stops_run(status)) break;
        }
        return status;
    }

    // The motors stand where the machine position says (within half a step;
    // Z lower by the tool length in force).
    void expect_motors_at_world() {
        const double tool = c->gcode.tool_len[c->gcode.tnum];
        const double where[] = {c->world.x_pos, c->world.y_pos, c->world.z_pos + tool, c->world.a_pos};
        for (int a = 0; a < 4; ++a) EXPECT_NEAR(motor(a), where[a], sim->wiring().axis[a].per_step / 2 + 1e-9) << "axis " << a;
    }

    // The motion log in program units: the turning points of `axis` and
    // its end, from where the motor stood when the test began.
    std::vector<double> path(int axis) const {
        std::vector<double> p;
        for (long steps : recorder->path(axis)) p.push_back(steps * sim->wiring().axis[axis].per_step);
        return p;
    }

    std::vector<int> results;
    std::unique_ptr<RecordingPort> recorder;
};

// Expects the values of `actual` to be `expected` within `tolerance`.
inline void expect_values(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance) {
    ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "point " << i;
}
