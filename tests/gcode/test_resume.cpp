// A program stopped in the middle of an element (the pause key, an E-stop,
// a feed move without a feed rate) owes the part the rest of it: the next
// start of a run does that first, then reads on. And the modal codes whose
// effect must wait for, or survive, the element held by the look-ahead.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <sstream>

#include "gcode_fixture.h"

namespace {

constexpr int key_pause = 0x19;
// a turning point is recorded at the step where the motor turned
constexpr double one_step = 0.0021;

class ResumeTest : public GcodeTest {
protected:
    void SetUp() override {
        GcodeTest::SetUp();
        // keys and switches come at given times: every tick must be taken
        clock->take_every_tick(true);
    }
    long ticks(double seconds) const { return std::lround(seconds / c->software.dt); }
    void press_pause_at(double seconds) {
        clock->after(ticks(seconds), [] { keys::deliver_raw(key_pause); });
        clock->after(ticks(seconds) + 10, [] { keys::deliver_raw(key_pause | 0x80); });
    }

    // Runs `text` line by line; returns the status it stopped with and
    // leaves in `rest` the lines not yet read.
    int run_until_stop(const std::string& text, std::string* rest) {
        std::istringstream in(text);
        std::string line;
        int status = status_done;
        while (std::getline(in, line)) {
            status = program(line + "\n");
            if (stops_run(status) || status == status_no_feed || status == status_unreachable) break;
        }
        std::string left;
        while (std::getline(in, line)) left += line + "\n";
        *rest = left;
        return status;
    }

    // The start of the next run (the runner's mode call), then the rest of
    // the program. Returns the last status.
    int resume(const std::string& rest) {
        const int status = call(gcode_continuous, 0);
        if (stops_run(status) || status == status_no_feed) return status;
        return program(rest);
    }
};

// A pause inside an arc leaves the machine on the arc; the resume turns the
// rest of it before the next line, in every mode and with either kind of
// centre words.
TEST_F(ResumeTest, APauseInsideAnArcFinishesTheArcFirst) {
    struct mode {
        const char* name;
        int pty, cvv, relarc;
        const char* text;
    };
    const mode modes[] = {
        {"G90", 1, 0, 0, "G90 G1 F0.5\nG2 X4 Y0 I2 J0\nG1 X6\nM30\n"},
        {"G90 relative centre", 1, 0, 1, "G90 G1 F0.5\nG2 X4 Y0 I2 J0\nG1 X6\nM30\n"},
        {"G91", 0, 0, 0, "G91 G1 F0.5\nG2 X4 Y0 I2 J0\nG1 X2\nM30\n"},
        {"G64", 1, 1, 0, "G90 G1 F0.5\nG2 X4 Y0 I2 J0\nG1 X6\nM30\n"},
        {"G64 G91", 0, 1, 1, "G91 G1 F0.5\nG2 X4 Y0 I2 J0\nG1 X2\nM30\n"},
    };
    for (const mode& m : modes) {
        SCOPED_TRACE(m.name);
        SetUp();
        c->ctrl.cvv = m.cvv;
        c->gcode.relarc = m.relarc;
        press_pause_at(4);
        std::string rest;
        ASSERT_EQ(run_until_stop(m.text, &rest), gcode_stopped);
        EXPECT_GT(c->world.y_pos, 1) << "it stopped on the arc";
        expect_motors_at_world();
        EXPECT_EQ(resume(rest), gcode_end);
        EXPECT_NEAR(c->world.x_pos, 6, 1e-9);
        EXPECT_NEAR(c->world.y_pos, 0, 1e-9);
        expect_motors_at_world();
        // Y rose to the top of the arc and came back down to 0 before X6
        expect_values(path(1), {2, 0}, 0.002);
        expect_values(path(0), {6}, one_step);
    }
}

// A hole that the pause key interrupts is drilled to its bottom and
// retracted before the program stops, so nothing moves sideways in the stock.
TEST_F(ResumeTest, APausedHoleRetractsBeforeTheProgramStops) {
    for (const char* cycle : {"G81 Z-0.5 R0.2 F0.1", "G83 Z-0.5 R0.2 Q0.25 F0.1"}) {
        SCOPED_TRACE(cycle);
        SetUp();
        press_pause_at(2);
        std::string rest;
        const std::string text = std::string("G90 G0 Z0.5\n") + cycle + "\nG0 X1\nG80\nM30\n";
        ASSERT_EQ(run_until_stop(text, &rest), gcode_stopped);
        EXPECT_NEAR(c->world.z_pos, 0.2, 1e-9) << "back at the retract plane";
        EXPECT_NEAR(path(2)[path(2).size() - 2], -0.5, one_step) << "the hole reached its bottom";
        EXPECT_EQ(recorder->first_step[0], -1) << "X waited";
        EXPECT_EQ(resume(rest), gcode_end);
        EXPECT_NEAR(c->world.x_pos, 1, 1e-9);
        expect_motors_at_world();
    }
}

// An E-stop in the middle of a line: the resume finishes the line from
// where the machine stands, runs again the element the look-ahead held, and
// switches back on the output the program had on, before any motion.
TEST_F(ResumeTest, AfterAnEmergencyStopTheLineIsFinishedWithItsOutputOn) {
    struct run {
        int cvv;
        const char* text;
        double x, y;
    };
    for (const run& r : {run{0, "G90 G1 F0.5\nM3\nX4\nY1\nM30\n", 4, 1}, run{1, "G90 G1 F0.5\nM3\nX4\nY1\nX0\nM30\n", 0, 1}}) {
        SCOPED_TRACE(r.cvv);
        SetUp();
        c->software.e_stop = 1;
        c->ctrl.cvv = r.cvv;
        clock->after(ticks(4), [&] { sim->set_estop(true); });
        std::string rest;
        ASSERT_EQ(run_until_stop(r.text, &rest), status_estop);
        EXPECT_GT(c->world.x_pos, 1);
        EXPECT_LT(c->world.x_pos, 3);
        expect_motors_at_world();
        // the console switches the outputs off after an E-stop
        sim->set_estop(false);
        switch_output(&c->hardware, 1, false);
        c->ctrl.M03 = 0;
        EXPECT_EQ(outputs_to_restore(&c->ctrl), 1);
        const long writes_before = recorder->writes;
        EXPECT_EQ(resume(rest), gcode_end);
        EXPECT_EQ(c->ctrl.M03, 1);
        ASSERT_FALSE(recorder->output_writes.empty());
        EXPECT_LE(recorder->output_writes.back(), writes_before) << "output 1 came on before the motion";
        EXPECT_NEAR(c->world.x_pos, r.x, 1e-9);
        EXPECT_NEAR(c->world.y_pos, r.y, 1e-9);
        expect_values(path(0), r.cvv ? std::vector<double>{4, 0} : std::vector<double>{4}, one_step);
        expect_motors_at_world();
    }
}

// A machine jogged away while the program stood comes back to the stop
// point over the release plane before the rest of the element.
TEST_F(ResumeTest, AMachineMovedDuringTheStopReturnsToTheStopPoint) {
    c->software.e_stop = 1;
    c->gcode.rp[0] = 0.5f;
    clock->after(ticks(3), [&] { sim->set_estop(true); });
    std::string rest;
    ASSERT_EQ(run_until_stop("G90 G1 F0.5\nZ-0.1\nX4\nM30\n", &rest), status_estop);
    sim->set_estop(false);
    const double stop_x = c->world.x_pos;
    float speed = 0, feed = 1;
    ASSERT_EQ(move(&c->hardware, &c->software, &c->world, &speed, &feed, 0, 1, 0.3, 0, 0, element_line, 0, 0, 0, 0,
                   0, 0),
              status_done);
    EXPECT_EQ(resume(rest), gcode_end);
    EXPECT_NEAR(c->world.x_pos, 4, 1e-9);
    EXPECT_NEAR(c->world.y_pos, 0, 1e-9);
    EXPECT_NEAR(c->world.z_pos, -0.1, 1e-9);
    expect_values(path(2), {-0.1, 0.5, -0.1}, one_step);
    EXPECT_GT(stop_x, 0.5);
    expect_motors_at_world();
}

// A feed move without a feed rate stops the program there, moving nothing;
// once a feed rate is set the resume makes the move.
TEST_F(ResumeTest, AFeedMoveWithoutAFeedRateWaitsForOne) {
    for (int cvv : {0, 1}) {
        SCOPED_TRACE(cvv);
        SetUp();
        c->ctrl.cvv = cvv;
        c->ctrl.frate = 0;
        std::string rest;
        ASSERT_EQ(run_until_stop("G90 G1 X1\nY1\nM30\n", &rest), status_no_feed);
        EXPECT_EQ(sim->steps_forward(0), 0);
        EXPECT_NEAR(c->world.x_pos, 0, 1e-9);
        c->ctrl.frate = 2;
        EXPECT_EQ(resume(rest), gcode_end);
        EXPECT_NEAR(c->world.x_pos, 1, 1e-9);
        EXPECT_NEAR(c->world.y_pos, 1, 1e-9);
        expect_motors_at_world();
    }
}

// Program control that moves elsewhere forgets what the stop owed.
TEST_F(ResumeTest, ForgottenMotionIsNotMadeUp) {
    c->ctrl.frate = 0;
    std::string rest;
    ASSERT_EQ(run_until_stop("G90 G1 X1\nM30\n", &rest), status_no_feed);
    forget_interrupted_motion();
    c->ctrl.frate = 2;
    EXPECT_EQ(resume("G1 Y1\nM30\n"), gcode_end);
    EXPECT_NEAR(c->world.x_pos, 0, 1e-9);
    EXPECT_NEAR(c->world.y_pos, 1, 1e-9);
}

// The look-ahead never enters a slow element at the speed of a fast one.
TEST_F(ResumeTest, ASlowElementIsEnteredAtItsOwnFeed) {
    c->ctrl.cvv = 1;
    std::vector<double> x;
    clock->every_tick([&] { x.push_back(motor(0)); });
    EXPECT_EQ(program("G90 G64 G1 X2 F3\nX3 F0.1\nM30\n"), gcode_end);
    clock->every_tick(nullptr);
    const auto tick_at = [&](double where) { return std::find_if(x.begin(), x.end(), [&](double v) { return v >= where; }) - x.begin(); };
    // 0.01 beyond the joint takes 0.1 s at F0.1 (0.003 s at F3)
    EXPECT_GE((tick_at(2.01) - tick_at(2)) * c->software.dt, 0.095);
}

// Turns of the coordinate system wait for the held element, which must run
// on the motors of the frame it was programmed in.
TEST_F(ResumeTest, ATurnWaitsForTheHeldElement) {
    c->ctrl.cvv = 1;
    EXPECT_EQ(program("G90 G64 G1 X0 Y-1 Z0 F2\nM100\nG1 Y0 Z0\nM101\nG0 Z0\nM30\n"), gcode_end);
    expect_motors_at_world();
    EXPECT_NEAR(motor(2), 0, 1e-9);
}

// A tool length or G92 given while an element is held, then G60: the
// machine position keeps the frame change.
TEST_F(ResumeTest, AFrameChangeSurvivesTheExactStop) {
    c->ctrl.cvv = 1;
    c->gcode.tool_len[2] = 1.5f;
    EXPECT_EQ(program("G90 G64 G1 X1 F2\nG43 P2\nG60\nG0 Z0\nM30\n"), gcode_end);
    EXPECT_NEAR(motor(2), 1.5, 1e-6);
    expect_motors_at_world();

    SetUp();
    c->ctrl.cvv = 1;
    EXPECT_EQ(program("G53 G90 G64 G1 X1 F2\nG92 X0\nG60\nG1 X0.5\nM30\n"), gcode_end);
    EXPECT_NEAR(motor(0), 1.5, 1e-6);
    EXPECT_NEAR(c->world.x_pos, 0.5, 1e-9);
}

// A units change converts every length the interpreter keeps.
TEST_F(ResumeTest, AUnitsChangeConvertsEveryStoredLength) {
    struct stored {
        const char* name;
        double* value;
        double millimetres;
    };
    c->software.units = 1;
    EXPECT_EQ(program("G21\nG81 Z-6 R2 Q3\nG80\nG51 X25.4 Y0 Z0 P2\nK5.08 R1.27 Q2.54\nG20\n"), status_done);
    gcode_state& s = interpreter;
    for (const stored& v : {stored{"bottom", &s.dcycleZ, -6}, stored{"retract", &s.dcycleR, 2},
                            stored{"peck", &s.dcycleQ, 3}, stored{"scale centre X", &s.scale.x_pos, 25.4},
                            stored{"K", &s.K, 5.08}, stored{"R", &s.R, 1.27}, stored{"Q", &s.Q, 2.54}}) {
        SCOPED_TRACE(v.name);
        EXPECT_NEAR(*v.value, v.millimetres / 25.4, 1e-9);
    }
    EXPECT_EQ(program("K1 G21\n"), status_done);
    EXPECT_NEAR(s.K, 25.4, 1e-9) << "a K read before G21 is converted with it";
}

// Relative centre words are distances: neither G91 nor a change of frame
// leaves one behind or shifts it.
TEST_F(ResumeTest, CentreWordsSurviveFrameCodes) {
    c->ctrl.frate = 2;
    EXPECT_EQ(program("G90 G18 G1 X0 Z0\nG2 X1 Z0 I0.5 K0.5 G91\n"), status_done);
    EXPECT_EQ(sim->steps_forward(0) + sim->steps_backward(0) + sim->steps_forward(2) + sim->steps_backward(2), 0)
        << "G91 clears K with I and J";

    SetUp();
    c->gcode.relarc = 1;
    c->gcode.x_coord[1] = 10;
    EXPECT_EQ(program("G90 G17 G2 X2 Y0 I1 J0 F2 G54\nM30\n"), gcode_end);
    EXPECT_NEAR(c->world.x_pos, 2, 1e-9);
    expect_values(path(1), {1, 0}, 0.002);
}

// The heights of a cycle under scaling are the same in G91 as in G90.
TEST_F(ResumeTest, ScaledCycleHeightsAgreeInBothModes) {
    for (const char* mode : {"G90", "G91"}) {
        SCOPED_TRACE(mode);
        SetUp();
        EXPECT_EQ(program(std::string("G51 X0 Y0 Z0 P2\n") + mode + "\nG81 Z-0.25 R0.05 F2\nG80\nM30\n"), gcode_end);
        expect_values(path(2), {0.1, -0.5, 0.1}, one_step);
    }
}

// A peck far below one step drills the hole in one feed.
TEST_F(ResumeTest, APeckBelowOneStepDrillsInOneFeed) {
    EXPECT_EQ(program("G90 G83 Z-0.5 R0.1 Q0.000000001 F2\nG80\nM30\n"), gcode_end);
    EXPECT_EQ(interpreter.dcycleQ, 0);
    expect_values(path(2), {0.1, -0.5, 0.1}, one_step);
}

// Values the machine cannot make are refused with nothing moved, and a
// feed rate beyond a float stays a number.
TEST_F(ResumeTest, ValuesBeyondTheMachineAreRefused) {
    const char* programs[] = {"G90 G1 Y-1e200 F2\n", "G90 G2 X1 Y0 I1e300 J0 F2\n", "G92 X1e100\n",
                              "G20\nG92 X1e308\n", "G64 G90 G1 X1 F2\nX1e300\n"};
    for (const char* text : programs) {
        SCOPED_TRACE(text);
        SetUp();
        std::string rest;
        EXPECT_EQ(run_until_stop(text, &rest), status_unreachable);
        EXPECT_TRUE(std::isfinite(c->world.x_pos) && std::fabs(c->world.x_pos) <= 1);
        expect_motors_at_world();
    }
    SetUp();
    EXPECT_EQ(program("F1e39\n"), status_done);
    EXPECT_TRUE(std::isfinite(c->ctrl.frate));
}

}  // namespace

namespace {

// The simulated machine with a watch on how far the carriages ever stood
// from a programmed polyline in the X-Y plane.
class PathWatchPort final : public ParallelPort {
public:
    PathWatchPort(SimMachine& sim, std::vector<std::array<double, 2>> corners) : sim_(sim), corners_(std::move(corners)) {}
    std::uint8_t read_status() override { return sim_.read_status(); }
    std::uint8_t read_control() override { return sim_.read_control(); }
    void write_control(std::uint8_t value) override { sim_.write_control(value); }
    void write_data(std::uint8_t value) override {
        sim_.write_data(value);
        const double x = sim_.net_steps(0) * sim_.wiring().axis[0].per_step;
        const double y = sim_.net_steps(1) * sim_.wiring().axis[1].per_step;
        worst = std::max(worst, distance_to_path(x, y));
    }
    double worst = 0;  // unit

private:
    double distance_to_path(double x, double y) const {
        double nearest = HUGE_VAL;
        for (std::size_t i = 0; i + 1 < corners_.size(); ++i) {
            const auto& a = corners_[i];
            const auto& b = corners_[i + 1];
            const double dx = b[0] - a[0], dy = b[1] - a[1];
            const double t = std::clamp(((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            nearest = std::min(nearest, std::hypot(x - a[0] - t * dx, y - a[1] - t * dy));
        }
        return nearest;
    }
    SimMachine& sim_;
    std::vector<std::array<double, 2>> corners_;
};

// The pause key at any moment of a contour: the machine comes to rest on
// the programmed path, also where the braking needs more than the rest of
// the element (a slow gantry, a corner near), and the resume finishes the
// program from there. Never more than a step off the path, and the motors
// end where the program ends.
TEST_F(ResumeTest, APauseStopsOnTheProgrammedPath) {
    struct contour {
        const char* name;
        float accel;  // X and Y, unit/s^2
        std::string program;
        std::vector<std::array<double, 2>> corners;
        double seconds;  // the program's length in time, about
    };
    std::string zigzag = "G90 G64 G1 F3\n";
    std::vector<std::array<double, 2>> zigzag_corners{{0, 0}};
    for (int i = 1; i <= 40; ++i) {
        const double x = 0.05 * i, y = (i % 2) * 0.004;
        char line[64];
        std::snprintf(line, sizeof line, "X%.4f Y%.4f\n", x, y);
        zigzag += line;
        zigzag_corners.push_back({x, y});
    }
    zigzag += "M30\n";
    const contour contours[] = {
        {"a 5 degree corner on a slow gantry", 2,
         "G90 G64 G1 F3\nX2\nX3.9924 Y0.1743\nX5.9848 Y0.3486\nM30\n",
         {{0, 0}, {2, 0}, {3.9924, 0.1743}, {5.9848, 0.3486}}, 4.5},
        {"short segments", 20, zigzag, zigzag_corners, 2.5},
        {"an arc into a line", 2, "G90 G64 G1 F3\nX1\nG3 X1.5 Y0.5 I1 J0.5\nG1 Y3\nM30\n", {}, 3.5},
    };
    for (const contour& k : contours) {
        std::vector<std::array<double, 2>> corners = k.corners;
        if (corners.empty()) {
            // the arc drawn as fine chords: centre (1, 0.5), radius 0.5, from (1, 0) to (1.5, 0.5)
            corners.push_back({0, 0});
            for (int i = 0; i <= 90; ++i) {
                const double a = -M_PI / 2 + i * M_PI / 180;
                corners.push_back({1 + 0.5 * std::cos(a), 0.5 + 0.5 * std::sin(a)});
            }
            corners.push_back({1.5, 3});
        }
        for (double at = 0.2; at < k.seconds; at += 0.1) {
            SCOPED_TRACE(std::string(k.name) + ", pause at " + std::to_string(at) + " s");
            SetUp();
            c->hardware.accel_x = c->hardware.accel_y = k.accel;
            c->hardware.min_vel_x = start_stop_speed(k.accel, c->hardware.x_per_step);
            c->hardware.min_vel_y = start_stop_speed(k.accel, c->hardware.y_per_step);
            PathWatchPort watch(*sim, corners);
            use_port(&watch);
            const double step = std::max(c->hardware.x_per_step, c->hardware.y_per_step);
            press_pause_at(at);
            std::string rest;
            const int stopped = run_until_stop(k.program, &rest);
            if (stopped == gcode_stopped) {
                EXPECT_LE(watch.worst, step) << "at rest on the path";
                expect_motors_at_world();
                EXPECT_EQ(resume(rest), gcode_end);
            } else {
                EXPECT_EQ(stopped, gcode_end);
            }
            EXPECT_LE(watch.worst, step);
            const auto& end = corners.back();
            EXPECT_NEAR(c->world.x_pos, end[0], 1e-9);
            EXPECT_NEAR(c->world.y_pos, end[1], 1e-9);
            expect_motors_at_world();
            use_port(recorder.get());
        }
    }
}

}  // namespace
