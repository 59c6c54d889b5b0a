// Break and resume: the break key during program motion opens the break
// dialog; the operator jogs, then continues from the break point or the
// element's start, or aborts.
#include <cmath>

#include "gcode_fixture.h"

namespace {

constexpr int esc_make = 0x01;
constexpr double pi = 3.14159265358979;

pos point(double x, double y, double z) { return pos{x, y, z, 0, 0, 0, 0, 0}; }

class BreakTest : public GcodeTest {
protected:
    // Runs `text` with the break key pressed at tick `at` (and again at
    // `again` when that is later), answering the break dialogs with `keys`.
    // Returns the last status.
    int broken_run(const std::string& text, long at, std::initializer_list<int> keys, long again = 0) {
        for (long tick : {at, again}) {
            if (tick < at) continue;
            clock->after(tick, [] { keys::deliver_raw(esc_make); });
            clock->after(tick + 5, [] { keys::deliver_raw(esc_make | 0x80); });
        }
        int status = 0;
        // the jog line is drawn last: once it shows, the whole box stands
        EXPECT_TRUE(answer_when_shown([&] { status = program(text); },
                                      {{dialog_left + 9, dialog_top + 5, "Jog(Slow) Inc(0.00000)"},
                                       {dialog_left + 3, dialog_top, "<<Machine Break>> <Esc>To Abort"},
                                       {dialog_left + 3, dialog_top + 2, "'B'->Continue From Break Point"},
                                       {dialog_left + 3, dialog_top + 3, "'S'->Continue From Entity Start"}},
                                      keys));
        return status;
    }
};

TEST_F(BreakTest, ContinueALineFromTheBreakPoint) {
    for (int cv : {0, 1}) {
        SCOPED_TRACE(cv);
        SetUp();
        c->ctrl.frate = 3;
        c->ctrl.cvv = cv;
        c->gcode.rp[0] = 0.5f;
        EXPECT_EQ(broken_run("G1 X10\nM30\n", 8000, {'b'}), gcode_end);
        EXPECT_EQ(recorder->turns[0].size(), 0u) << "X never went back";
        EXPECT_EQ(sim->steps_forward(2) + sim->steps_backward(2), 0) << "no release plane move";
        EXPECT_NEAR(c->world.x_pos, 10, 1e-9);
        expect_motors_at_world();
    }
}

// After a jog away the machine comes back over the release plane, then
// finishes the line; in relative mode the plane is still a program height.
TEST_F(BreakTest, ContinueAfterAJogAway) {
    for (int pty : {1, 0}) {
        SCOPED_TRACE(pty);
        SetUp();
        c->ctrl.frate = 3;
        c->gcode.rp[0] = 0.5f;
        program("G90 G1 Z-0.2\n");
        program(pty == 1 ? "G90\n" : "G91\n");
        EXPECT_EQ(broken_run("X10\n", 8000, {'j', 'i', '1', key_enter, key_right, 'b'}), 1);
        const std::vector<double> x = path(0);
        ASSERT_EQ(x.size(), 3u);
        EXPECT_GT(x[0], 2);
        EXPECT_NEAR(x[0] - x[1], 1, 1e-6) << "jogged one further, then back to the break point";
        EXPECT_NEAR(x[2], 10, 1e-6);
        expect_values(path(2), {-0.2, 0.5, -0.2}, 0.003);
        expect_motors_at_world();
    }
}

TEST_F(BreakTest, ContinueAnArcFromTheBreakPointOrItsStart) {
    for (int key : {'b', 's'}) {
        SCOPED_TRACE(key);
        SetUp();
        c->ctrl.frate = 2;
        EXPECT_EQ(broken_run("G90 G17 G2 X2 Y0 I1 J0\n", 10000, {key}), 1);
        EXPECT_NEAR(c->world.x_pos, 2, 1e-6);
        EXPECT_NEAR(c->world.y_pos, 0, 1e-6);
        expect_motors_at_world();
        // S runs the arc again from its start: Y comes back down to 0 and up
        EXPECT_EQ(recorder->turns[1].size(), key == 'b' ? 1u : 3u);
    }
}

TEST_F(BreakTest, EscAbortsWhereTheMachineStands) {
    for (int cv : {0, 1}) {
        SCOPED_TRACE(cv);
        SetUp();
        c->ctrl.frate = 3;
        c->ctrl.cvv = cv;
        EXPECT_EQ(broken_run("G1 X10\nX0\nM30\n", 8000, {key_esc}), gcode_stopped);
        EXPECT_GT(c->world.x_pos, 1);
        EXPECT_LT(c->world.x_pos, 9);
        EXPECT_EQ(interpreter.init_M00, 1);
        expect_motors_at_world();
    }
}

TEST_F(BreakTest, WithoutAnOperatorABreakStopsTheProgram) {
    interpreter.operator_present = false;
    c->ctrl.frate = 3;
    clock->after(8000, [] { keys::deliver_raw(esc_make); });
    EXPECT_EQ(program("G1 X10\nM30\n"), gcode_stopped);
    keys::deliver_raw(esc_make | 0x80);
    expect_motors_at_world();
}

// The rest of an element as the dialog leaves it for B, with the machine
// standing where the break left it.
TEST_F(BreakTest, TheRestOfTheElement) {
    struct row {
        const char* name;
        pos begin, stop;
        double x, y, z, a, angle;  // the element
        int type;
        double rest_x, rest_y, rest_z, rest_angle;
    };
    const row rows[] = {
        {"line", {}, point(4, 0, 0), 10, 0, 0, 0, 0, element_line, 6, 0, 0, 0},
        // a clockwise quarter arc, broken halfway, centre (0, -1) from (0, 0)
        {"arc", {}, point(std::sin(pi / 4), std::cos(pi / 4) - 1, 0.5), 0, -1, 1, 0, -pi / 2, element_arc_xy,
         -std::sin(pi / 4), -std::cos(pi / 4), 0.5, -pi / 4},
        // a break before the first step keeps the whole sweep
        {"arc start", {}, {}, 0, -1, 0, 0, -pi / 2, element_arc_xy, 0, -1, 0, -pi / 2},
        {"full circle start", {}, {}, 1, 0, 0, 0, 2 * pi, element_arc_xy, 1, 0, 0, 2 * pi},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        double x = r.x, y = r.y, z = r.z, a = r.a, angle = r.angle;
        pos pt = r.stop;
        for (int axis = 0; axis < 3; ++axis) sim->set_position(axis, 5);
        int status = 0;
        EXPECT_TRUE(answer_when_shown(
            [&] { status = break_msg(&c->hardware, &c->software, 0, 0, &r.begin, &pt, &x, &y, &z, &a, &angle, r.type); },
            {{dialog_left + 3, dialog_top, "<<Machine Break>> <Esc>To Abort"}}, {'b'}));
        EXPECT_EQ(status, 1);
        EXPECT_NEAR(x, r.rest_x, 1e-9);
        EXPECT_NEAR(y, r.rest_y, 1e-9);
        EXPECT_NEAR(z, r.rest_z, 1e-9);
        EXPECT_NEAR(angle, r.rest_angle, 1e-9);
    }
}

TEST_F(BreakTest, TheJogModeCyclesBackToSlow) {
    pos begin{}, pt{};
    double x = 1, y = 0, z = 0, a = 0, angle = 0;
    int status = 0;
    std::thread t([&] { status = break_msg(&c->hardware, &c->software, 0, 0, &begin, &pt, &x, &y, &z, &a, &angle, 0); });
    auto jog_line = [] { return screen_text::at(dialog_left + 9, dialog_top + 5, 9); };
    for (int i = 0; i < 2000 && jog_line() != "Jog(Slow)"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const char* expected[] = {"Jog(Inc) ", "Jog(Fast)", "Jog(Slow)"};
    for (const char* text : expected) {
        type({'j'});
        for (int i = 0; i < 2000 && jog_line() != text; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(jog_line(), text);
    }
    type({key_esc});
    t.join();
    EXPECT_EQ(status, status_break);
    EXPECT_EQ(x, 1) << "Esc leaves the element alone";
}

}  // namespace

namespace {

// A limit on the way back to the break point ends the dialog and the
// program; nothing else moves.
TEST_F(BreakTest, ALimitOnTheWayBackStopsTheProgram) {
    switches(4);
    c->ctrl.frate = 3;
    c->gcode.rp[0] = 5;
    EXPECT_EQ(broken_run("G1 X1.5\nM3\n", 3000, {'j', 'i', '1', key_enter, key_left, 'b'}), 5);
    EXPECT_EQ(c->ctrl.M03, 0);
    EXPECT_EQ(interpreter.init_M00, 1);
    EXPECT_EQ(recorder->path(0).size(), 2u) << "X never came back";
    expect_motors_at_world();
}

}  // namespace

namespace {

// A second break after a resume counts the rest from where the first
// resume began, so the element still ends at its end.
TEST_F(BreakTest, TwoBreaksInOneElement) {
    for (int key : {'b', 's'}) {
        for (int cv : {0, 1}) {
            SCOPED_TRACE(key);
            SCOPED_TRACE(cv);
            SetUp();
            c->ctrl.frate = 3;
            c->ctrl.cvv = cv;
            EXPECT_EQ(broken_run("G1 X10\nM30\n", 8000, {'b', key}, 16000), gcode_end);
            EXPECT_FALSE(keys::key_waiting()) << "both breaks opened the dialog";
            EXPECT_NEAR(c->world.x_pos, 10, 1e-9);
            EXPECT_NEAR(motor(0), 10, 1e-6);
        }
    }
}

}  // namespace
