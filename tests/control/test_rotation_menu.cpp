// The rotation menu of key A: its boxes, the seven choices, and the machine
// position that turns with the axes so that the shown point never
// disagrees with it.
#include <random>
#include <string>
#include <vector>

#include "test_manual_fixture.h"

namespace {

class RotationMenuTest : public ConsoleMachineTest {
protected:
    // A box position of the rotation menu (22, 18)-(59, 25) on the screen.
    static shown_text in_menu(int x, int y, const std::string& text) { return {21 + x, 17 + y, text}; }
    // A box position of the confirmation box (22, 19)-(59, 25).
    static shown_text in_confirmation(int x, int y, const std::string& text) { return {21 + x, 18 + y, text}; }
    int sbits() const {
        const hard_setup& h = c->hardware;
        return h.x_sbit * 1000 + h.y_sbit * 100 + h.z_sbit * 10 + h.a_sbit;
    }
};

TEST_F(RotationMenuTest, MenuOffersTheSevenChoicesAndEscRestoresTheScreen) {
    const auto before = whole_screen();
    const hard_setup hardware = c->hardware;
    type({'a'});
    EXPECT_TRUE(answer_when_shown([&] { main_loop_command(c.get()); },
                                  {in_menu(12, 1, "<Esc> To Exit"), in_menu(4, 3, "<1> +90 About X"),
                                   in_menu(21, 3, "<2> -90 About X"), in_menu(4, 4, "<3> +90 About Y"),
                                   in_menu(21, 4, "<4> -90 About Y"), in_menu(4, 5, "<5> +90 About Z"),
                                   in_menu(21, 5, "<6> -90 About Z"), in_menu(4, 6, "<7> Switch Z With W"),
                                   in_menu(3, 8, "Rotate Coord. System About An Axis")},
                                  {'x', '8', key_enter, key_esc}));
    EXPECT_EQ(whole_screen(), before);
    EXPECT_EQ(std::memcmp(&hardware, &c->hardware, sizeof hardware), 0);
}

TEST_F(RotationMenuTest, EachChoiceTurnsTheAxesAndThePosition) {
    struct choice_case {
        int key;
        const char* confirmation;
        pos turned;
        int sbits;  // x_sbit, y_sbit, z_sbit, a_sbit as digits
    };
    const choice_case cases[] = {
        {'1', "Rotate +90 Degrees About X", {1, 3, -2, 4, 0, 0, 0, 0}, 1428},
        {'2', "Rotate -90 Degrees About X", {1, -3, 2, 4, 0, 0, 0, 0}, 1428},
        {'3', "Rotate +90 Degrees About Y", {-3, 2, 1, 4, 0, 0, 0, 0}, 4218},
        {'4', "Rotate -90 Degrees About Y", {3, 2, -1, 4, 0, 0, 0, 0}, 4218},
        {'5', "Rotate +90 Degrees About Z", {2, -1, 3, 4, 0, 0, 0, 0}, 2148},
        {'6', "Rotate -90 Degrees About Z", {-2, 1, 3, 4, 0, 0, 0, 0}, 2148},
        {'7', "Switch Z and W", {1, 2, 4, -3, 0, 0, 0, 0}, 1284},
    };
    for (const choice_case& r : cases) {
        SCOPED_TRACE(r.key);
        SetUp();
        c->world = c->pt = pos{1, 2, 3, 4, 0, 0, 0, 0};
        type({'a', r.key});
        EXPECT_TRUE(answer_when_shown([&] { main_loop_command(c.get()); },
                                      {in_confirmation(6, 4, r.confirmation),
                                       in_confirmation(7, 3, "Are You Sure You Want To"),
                                       in_confirmation(4, 5, "<Enter> To Accept  <Esc> To Abort")},
                                      {key_enter, key_esc}));
        EXPECT_EQ(sbits(), r.sbits);
        expect_point(c->world, r.turned.x_pos, r.turned.y_pos, r.turned.z_pos, r.turned.a_pos);
        expect_point(c->pt, r.turned.x_pos, r.turned.y_pos, r.turned.z_pos, r.turned.a_pos);
        EXPECT_EQ(sim->net_steps(0) + sim->net_steps(1) + sim->net_steps(2), 0) << "no motion";
    }
}

TEST_F(RotationMenuTest, EscInTheConfirmationKeepsTheMenuOpen) {
    c->world = c->pt = pos{1, 2, 3, 0, 0, 0, 0, 0};
    run({'a', '1', key_esc, '9', '5', key_space, key_esc});
    EXPECT_EQ(sbits(), 2148) << "only the turn about Z";
    expect_point(c->pt, 2, -1, 3, 0);
}

// In a coordinate system with offsets the machine position turns and the
// shown point is derived from it: neither rule then moves the other record.
TEST_F(RotationMenuTest, ShownPointAndMachinePositionAgreeAfterATurn) {
    for (int pty : {1, 0}) {
        SCOPED_TRACE(pty);
        SetUp();
        c->ctrl.cs = 1;
        c->ctrl.pty = pty;
        c->gcode.x_coord[1] = 1, c->gcode.y_coord[1] = 2, c->gcode.z_coord[1] = 3;
        c->world = pos{2, 4, 6, 0, 0, 0, 0, 0};
        c->pt = pty == 1 ? pos{1, 2, 3, 0, 0, 0, 0, 0} : pos{};
        run({'a', '1', key_enter, key_esc});
        expect_point(c->world, 2, 6, -4, 0);
        expect_point(c->pt, pty * 1.0, pty * 4.0, pty * -7.0, 0);
        EXPECT_EQ(screen_text::at(29, 9, 10), pty == 1 ? " 0004.0000" : " 0000.0000");
        const pos world = c->world, pt = c->pt;
        rule_p(c.get());
        expect_point(c->world, world.x_pos, world.y_pos, world.z_pos, world.a_pos);
        rule_w(c.get());
        expect_point(c->pt, pt.x_pos, pt.y_pos, pt.z_pos, pt.a_pos);
    }
}

// After a quarter turn about X the program's Y drives the motor that was Z
// and its Z the motor that was Y, the other way round; the machine position
// keeps describing where those motors stand.
TEST_F(RotationMenuTest, JogsAfterATurnDriveTheExchangedMotors) {
    c->world = c->pt = pos{1, 2, 3, 0, 0, 0, 0, 0};
    run({'a', '1', key_enter, key_esc});
    c->ctrl.jog_type = 2;
    c->ctrl.jog_inc = 0.3f;
    run({key_up});
    EXPECT_EQ(sim->net_steps(2), 50) << "Y on the Z motor, 0.006 per step";
    EXPECT_EQ(sim->net_steps(1), 0);
    run({key_pgup});
    EXPECT_EQ(sim->net_steps(1), -30) << "Z on the Y motor, reversed";
    // back in the first orientation the position matches the motors again
    run({'a', '2', key_enter, key_esc});
    EXPECT_EQ(sbits(), 1248);
    expect_point(c->world, 1, 2 - 0.3, 3 + 0.3, 0, 1e-6);
}

// A turn gives axes other motors; the machine position turns with them, so
// that it keeps saying where those motors stand. Driven to 0 after the turn
// and again after its undoing, every motor is back at 0.
TEST_F(RotationMenuTest, TheMachinePositionFollowsTheMotorsThroughATurn) {
    struct turn_case {
        int turn, undo;
    };
    const turn_case cases[] = {{'7', '7'}, {'1', '2'}};
    for (const turn_case& t : cases) {
        SCOPED_TRACE(t.turn);
        SetUp();
        c->software.a_status = 1;
        c->ctrl.jog_type = 2;
        c->ctrl.jog_inc = 0.6f;
        run({key_pgdn});
        run({key_down});
        run({'+'});
        expect_point(c->world, 0, -0.6, -0.6, 0.6, 1e-6);
        auto to_zero = [this] {
            float cur_speed = 0, feed = 1;
            const pos& w = c->world;
            EXPECT_EQ(move(&c->hardware, &c->software, &c->world, &cur_speed, &feed, -w.x_pos, -w.y_pos, -w.z_pos,
                           -w.a_pos, 0, element_line, 0, 0, 0, 0, 0, 0),
                      status_done);
            rule_w(c.get());
        };
        run({'a', t.turn, key_enter, key_esc});
        to_zero();
        run({'a', t.undo, key_enter, key_esc});
        to_zero();
        for (int axis = 0; axis < axis_count; ++axis) EXPECT_EQ(sim->net_steps(axis), 0) << "motor " << axis;
    }
}

// Jogs by odd amounts between random turns: once every turn is undone, each
// motor stands within half a step of the machine position of its axis, so
// no turn lost or gained a step on the way.
TEST_F(RotationMenuTest, TurnsBetweenJogsLoseNoStep) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> increment(0.001, 0.05);
    std::uniform_int_distribution<int> pick(0, 5);
    const int jog_keys[] = {key_right, key_left, key_up, key_down, key_pgup, key_pgdn};
    c->ctrl.jog_type = 2;
    std::vector<int> turns;
    for (int i = 0; i < 60; ++i) {
        if (i % 3 == 2) {
            const int choice = pick(random) + 1;  // the quarter turns, not the exchange of Z and W
            turns.push_back(choice);
            run({'a', '0' + choice, key_enter, key_esc});
        } else {
            c->ctrl.jog_inc = static_cast<float>(increment(random));
            run({jog_keys[pick(random)]});
        }
    }
    while (!turns.empty()) {
        const int undo = turns.back() % 2 == 1 ? turns.back() + 1 : turns.back() - 1;
        run({'a', '0' + undo, key_enter, key_esc});
        turns.pop_back();
    }
    EXPECT_EQ(sbits(), 1248);
    const double machine[] = {c->world.x_pos, c->world.y_pos, c->world.z_pos};
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(motor(axis), machine[axis], sim->wiring().axis[axis].per_step / 2 + 1e-6) << "axis " << axis;
}

}  // namespace
