// The word stage: the G, M and step-code tables, result codes, the resets,
// units and the dwell.
#include <cmath>
#include <functional>
#include <limits>

#include "gcode_fixture.h"

namespace {

using WordTest = GcodeTest;

// Each row runs one line on a fresh fixture and compares the status of its last call; where a
// check is given, it also tests the interpreter or console state the line left. A null check tests
// the status alone.
TEST_F(WordTest, CodeTables) {
    struct row {
        const char* program;
        int result;  // of the last call
        // The lambda gets the console state; rows about the interpreter read it through s instead
        // and ignore the argument.
        std::function<bool(const console_state&)> check;
    };
    // s refers to the fixture's interpreter, so the lambdas that capture it by reference read the
    // state each row's program left behind.
    const gcode_state& s = interpreter;
    const row rows[] = {
        {"G0", 1, [&](auto&) { return s.ENT_TYPE == 4; }},
        {"G0 G1", 1, [&](auto&) { return s.ENT_TYPE == 0; }},
        {"G2", 1, [&](auto&) { return s.ENT_TYPE == 1 && s.rot == -1; }},
        {"G19 G3", 1, [&](auto&) { return s.ENT_TYPE == 2 && s.rot == 1 && s.arc == 2; }},
        {"G18 G2", 1, [&](auto&) { return s.ENT_TYPE == 3 && s.arc == 3; }},
        // a plane change alone keeps the motion mode
        {"G2 G18", 1, [&](auto&) { return s.ENT_TYPE == 1 && s.arc == 3; }},
        {"G64", 1, [](auto& c) { return c.ctrl.cvv == 1; }},
        {"G64 G60", 1, [](auto& c) { return c.ctrl.cvv == 0; }},
        {"G91", 1, [](auto& c) { return c.ctrl.pty == 0; }},
        {"G91 G90", 1, [](auto& c) { return c.ctrl.pty == 1; }},
        {"G57", 1, [](auto& c) { return c.ctrl.cs == 4; }},
        {"G51 P2.5", 1, [&](auto&) { return s.factor == 2.5; }},
        {"G51 P2.5 G50", 1, [&](auto&) { return s.factor == 1; }},
        {"G71", 1, [](auto& c) { return c.software.a_follow == 1; }},
        {"G73 G70", 1, [](auto& c) { return c.software.a_follow == 0; }},
        {"G92", 1, [&](auto&) { return s.set_coord == 1 && s.par == 1; }},
        {"G55 G92", 1, [&](auto&) { return s.set_coord == 0 && s.par == 0; }},
        {"G80", 1, [&](auto&) { return s.dcycle81 == 0; }},
        {"G-0.5", 1, [&](auto&) { return s.ENT_TYPE == 4; }},  // the integer part
        {"G1.9", 1, [&](auto&) { return s.ENT_TYPE == 0; }},
        {"G7", gcode_unknown, nullptr},
        {"G200", gcode_unknown, nullptr},
        {"M3", 1, [](auto& c) { return c.ctrl.M03 == 1; }},
        {"M3 M5", 1, [](auto& c) { return c.ctrl.M03 == 0; }},
        {"M7 M8", 1, [](auto& c) { return c.ctrl.M07 == 1 && c.ctrl.M08 == 1; }},
        {"M7 M8 M9", 1, [](auto& c) { return c.ctrl.M07 == 0 && c.ctrl.M08 == 0; }},
        {"M10", 1, [](auto& c) { return c.ctrl.M10 == 1; }},
        {"M10 M11", 1, [](auto& c) { return c.ctrl.M10 == 0; }},
        {"M0", gcode_stopped, [&](auto&) { return s.init_M00 == 1; }},
        {"M30", gcode_end, [&](auto&) { return s.init_M30 == 1; }},
        {"M99", gcode_rerun, [&](auto&) { return s.init_M30 == 1; }},
        {"M2", gcode_unknown, nullptr},
        {"M107", gcode_unknown, nullptr},
        // letters without a meaning here, S included (the runner never sends it)
        {"T5", 1, nullptr},
        {"N10", 1, nullptr},
        {"S100", 1, nullptr},
        {"O1", 1, nullptr},
        // the auxiliary letter only while the axis is on
        {"W2", 1, [&](auto&) { return s.new_A == 0; }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.program);
        // A fresh SetUp for each row keeps modal codes from an earlier row from carrying over,
        // since every check assumes the defaults.
        SetUp();
        EXPECT_EQ(program(r.program), r.result);
        if (r.check) {
            EXPECT_TRUE(r.check(*c));
        }
    }
}

// io2_on = 0 makes output 2 (M7) active-low: its pin reads clear when on and set when off, while
// the other three read set when on.
TEST_F(WordTest, OutputsFollowTheirPolarity) {
    c->hardware.io2_on = 0;
    const int masks[] = {c->hardware.io1_bit, c->hardware.io2_bit, c->hardware.io3_bit, c->hardware.io4_bit};
    const char* on[] = {"M3", "M7", "M8", "M10"};
    for (int output = 0; output < 4; ++output) {
        SCOPED_TRACE(on[output]);
        // Each output is switched off first, so the pin state after the M code comes from that
        // code alone.
        switch_output(&c->hardware, output + 1, false);
        program(on[output]);
        EXPECT_EQ((output_pins() & masks[output]) != 0, output != 1);
    }
    // M9 clears both M7 and M8, so after this line only the active-low pin of output 2 reads set.
    program("M5 M9 M11");
    for (int output = 0; output < 4; ++output) EXPECT_EQ((output_pins() & masks[output]) != 0, output == 1);
}

// After M0 the stop reset keeps the modal codes (arc motion, factor 2); after M99 the end reset
// restores motion mode 0, plane 1, rotation -1, factor 1 and peck 0. G91 (pty 0) and G64 (cvv 1)
// outlast both.
TEST_F(WordTest, TheResetsAfterAStopAndAfterTheEnd) {
    c->ctrl.frate = 2;
    program("G64 G91 G2 G18 G51 P2\nG83 Z-0.1 R0.1 Q0.05\nG80 M0\n");
    EXPECT_EQ(results.back(), gcode_stopped);
    // The reset takes effect at the mode call that starts the next run, so the state is checked
    // only after this call.
    call(gcode_continuous, 0);
    // the stop reset keeps the modal state
    EXPECT_EQ(interpreter.ENT_TYPE, element_arc_xy);
    EXPECT_EQ(interpreter.factor, 2);
    EXPECT_EQ(interpreter.fd_ch, 1);
    program("M99\n");
    call(gcode_continuous, 0);
    EXPECT_EQ(interpreter.ENT_TYPE, 0);
    EXPECT_EQ(interpreter.arc, 1);
    EXPECT_EQ(interpreter.rot, -1);
    EXPECT_EQ(interpreter.factor, 1);
    EXPECT_EQ(interpreter.dcycleQ, 0);
    // these outlive both resets
    EXPECT_EQ(c->ctrl.pty, 0);
    EXPECT_EQ(c->ctrl.cvv, 1);
}

// Worked numbers: a G54 X offset of 1 plus X1 puts the machine at 2 inches. G21 turns that into
// 50.8 and the offset into 25.4, multiplies the feed 1 to 25.4, and scales the step length by the
// same factor of 25.4.
TEST_F(WordTest, UnitsConvertEverythingOnce) {
    c->ctrl.frate = 1;
    c->gcode.x_coord[1] = 1;
    program("G90 G0 X1\n");
    // The latched feed is set directly, so the test shows that G21 converts it too.
    interpreter.fd_now = 1;
    EXPECT_EQ(program("X2 G21\n"), 1);
    EXPECT_NEAR(interpreter.fd_now, 25.4, 1e-4) << "the latched feed rate goes on in the new units";
    EXPECT_EQ(c->software.units, 2);
    EXPECT_NEAR(c->world.x_pos, 50.8, 1e-9) << "X2 in inches was 2 inches away";
    EXPECT_NEAR(c->ctrl.frate, 25.4, 1e-4);
    EXPECT_NEAR(c->gcode.x_coord[1], 25.4, 1e-4);
    EXPECT_NEAR(c->hardware.x_per_step, 0.254, 1e-6);
    // A second G21 converts nothing: the position stays 50.8.
    program("G21\nG75\n");
    EXPECT_NEAR(c->world.x_pos, 50.8, 1e-9) << "already in millimetres";
    // The step lengths changed with the units, so the simulator's wiring is rebuilt from the new
    // hardware values before the motors are compared with the position.
    sim->set_wiring(wiring_for(c->hardware));
    expect_motors_at_world();
    program("G1 X25.4\nG74\n");
    EXPECT_EQ(c->software.units, 1);
    EXPECT_NEAR(c->world.x_pos, 1, 1e-9);
    sim->set_wiring(wiring_for(c->hardware));
    expect_motors_at_world();
}

// P counts milliseconds (P500 waits 0.5 s). A word between G4 and P drops the dwell, so that row
// moves to X1 without waiting. A negative P and a P on the next line do not wait either.
TEST_F(WordTest, DwellWaitsItsTime) {
    struct row {
        const char* program;
        double seconds;
        double x;
    };
    const row rows[] = {
        {"G4 P500\n", 0.5, 0},
        {"G4 X1 P500\n", 0, 1},  // a word between G4 and P forgets the dwell
        {"G4 P-500\n", 0, 0},
        {"G4\nP500\n", 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.program);
        SetUp();
        c->ctrl.frate = 3;
        const double t0 = clock->now();
        EXPECT_EQ(program(r.program), 1);
        // Rows without motion spend no clock time moving, so all the elapsed time must be dwell.
        if (r.x == 0) {
            EXPECT_NEAR(clock->now() - t0, r.seconds, 0.001);
        }
        EXPECT_NEAR(c->world.x_pos, r.x, 1e-9);
    }
}

// X, F, P, G and M each take NaN and both infinities with status 1, yet change nothing: the feed
// stays 2 and X never steps. G4 followed by a bad P tests the dwell path, and the end-of-line call
// makes each pass a new line.
TEST_F(WordTest, NumbersThatAreNotFiniteAreIgnored) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    c->ctrl.frate = 2;
    for (double bad : {nan, inf, -inf}) {
        for (int letter : {'X', 'F', 'P', 'G', 'M'}) EXPECT_EQ(call(letter, bad), 1);
        call('G', 4);
        EXPECT_EQ(call('P', bad), 1);
        call(gcode_end_of_line, 0);
    }
    EXPECT_FLOAT_EQ(c->ctrl.frate, 2);
    EXPECT_EQ(call('F', -5), 1);
    EXPECT_FLOAT_EQ(c->ctrl.frate, 2) << "a negative feed rate would mean full speed";
    EXPECT_EQ(sim->net_steps(0), 0);
}

// The break key during a dwell asks "Abort?"; without an operator the
// answer is yes, so a headless run never waits for a key.
TEST_F(WordTest, ABrokenDwellAsksWhetherToAbort) {
    // Each row gives whether an operator is present, the key typed into the dialog, and the status
    // the dwell line must return.
    struct row {
        bool operator_present;
        int answer;
        int result;
    };
    for (const row& r : {row{true, 'y', gcode_stopped}, row{true, 'n', 1}, row{false, 0, gcode_stopped}}) {
        SCOPED_TRACE(r.answer);
        SetUp();
        interpreter.operator_present = r.operator_present;
        // After 1000 ticks the raw key 0x01 is pressed; 0x81, with the 0x80 release bit as in
        // press_pause_at, lets it go at the end of the row.
        clock->after(1000, [] { keys::deliver_raw(0x01); });
        const double t0 = clock->now();
        int result = 0;
        if (r.operator_present) {
            // The helper waits for both dialog lines, then types a key that is neither <Y> nor
            // <N>, then the row's answer.
            EXPECT_TRUE(answer_when_shown([&] { result = program("G4 P1e12\n"); },
                                          {in_dialog(4, 4, "   <Y> Yes              <N> No"), in_dialog(4, 3, "             Abort?")},
                                          {'x', r.answer}));
        } else {
            result = program("G4 P1e12\n");
        }
        EXPECT_EQ(result, r.result);
        // P1e12 would wait far longer, so each row, including the answer no, must end within a
        // second of the break.
        EXPECT_LT(clock->now() - t0, 1);
        keys::deliver_raw(0x81);
    }
}

}  // namespace
