// The move menu and the limit dialog, on the screen buffer and the
// simulated machine in virtual time.
#include <string>

#include "test_manual_fixture.h"

namespace {

using AlarmsTest = ConsoleMachineTest;

TEST_F(AlarmsTest, MoveMenuShowsTheKeysOfEachKindOfMotion) {
    const std::string blank(18, ' ');
    struct menu_case {
        int id;
        std::string rows[5];  // rows 7 to 11 from column 3
    };
    const menu_case cases[] = {
        {1, {"   Move Control   ", "<Esc>/<Sp>...Break", blank, blank, blank}},
        {2, {"   Move Control   ", "<Esc>/<Sp>...Break", "<F>.....+Feed Rate", "<S>.....-Feed Rate", blank}},
        {3,
         {"   Move Control   ", "<Esc>/<Sp>...Break", "<F>.....+Feed Rate", "<S>.....-Feed Rate", "<P>..........Pause"}},
    };
    for (const menu_case& m : cases) {
        SCOPED_TRACE(m.id);
        move_menu(m.id);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(screen_text::at(3, 7 + i, 18), m.rows[i]);
        // a frame on the outline of columns 2..22, rows 6..12, white on green
        EXPECT_EQ(screen_text::character(2, 6), 218);
        EXPECT_EQ(screen_text::character(22, 6), 191);
        EXPECT_EQ(screen_text::character(2, 12), 192);
        EXPECT_EQ(screen_text::character(22, 12), 217);
        EXPECT_EQ(screen_text::at(3, 12, 19), std::string(19, '\xC4'));
        EXPECT_EQ(screen_text::character(22, 9), 179);
        for (int row = 6; row <= 12; ++row) EXPECT_TRUE(screen_text::all_attr(2, row, 21, 0x2F)) << row;
        EXPECT_EQ(screen_text::attribute(23, 9), 0x0F) << "nothing beyond the area";
    }
}

// The limit dialog for each kind of tripped switch: the jog key towards the
// switch moves nothing, the one away from it creeps the axis off slowly
// until the switch reads clear, and the dialog then closes with 1.
TEST_F(AlarmsTest, LimitDialogClearsTheTrippedDirectionOnly) {
    struct limit_case {
        int status;
        int invert_arrows;
        int axis;       // sim axis index
        double beyond;  // carriage position past the tripped switch
        int toward, away, away_make;
        const char* title;
    };
    const limit_case cases[] = {
        {7, 0, 0, -0.03, key_left, key_right, make_right, "<<X Axis Limit Override>>"},
        {4, 1, 1, 2.03, key_right, key_left, make_left, "<<Y Axis Limit Override>>"},
        {9, 0, 2, -0.03, key_pgdn, key_pgup, 0x49, "<<Z Axis Limit Override>>"},
        {6, 0, 3, 2.03, '+', '-', 0x0C, "<<W Axis Limit Override>>"},
        {10, 1, 3, -0.03, '-', '=', 0x0D, "<<W Axis Limit Override>>"},
    };
    for (const limit_case& l : cases) {
        SCOPED_TRACE(l.status);
        SetUp();
        c->software.a_status = 1;
        c->software.a_follow = 2;
        c->software.invert_arrows = l.invert_arrows;
        switches(2);
        sim->set_position(l.axis, l.beyond);
        motion.limit[l.axis] = 0;  // overridden, as the trip left it
        std::vector<video::cell> before(dialog_cells), after(dialog_cells);
        video::save_rect(dialog_left, dialog_top, dialog_right, dialog_bottom, before.data());
        std::string title;
        int title_attr = 0, follow_during = -1;
        clock->after(50, [&] {
            title = screen_text::at(29, 19, 25);
            title_attr = screen_text::attribute(29, 19);
            follow_during = c->software.a_follow;
        });
        keys::deliver_raw(l.away_make);
        type({l.toward, l.away});
        EXPECT_EQ(limit_msg(&c->hardware, &c->software, &c->pt, l.status), 1);
        EXPECT_FALSE(keys::key_waiting());
        EXPECT_EQ(title, l.title);
        EXPECT_EQ(title_attr, 4 * 16 + 142) << "blinking yellow on red";
        EXPECT_EQ(follow_during, 0);
        EXPECT_EQ(c->software.a_follow, 2);
        EXPECT_FALSE(sim->limit_pressed(l.axis));
        const bool high_end = l.beyond > 0;
        EXPECT_EQ(high_end ? sim->steps_forward(l.axis) : sim->steps_backward(l.axis), 0) << "never towards the switch";
        const double moved = sim->position(l.axis) - l.beyond;
        EXPECT_NEAR(std::abs(moved), 0.05, 0.02) << "just off the switch, at the slow speed";
        const double* pt[] = {&c->pt.x_pos, &c->pt.y_pos, &c->pt.z_pos, &c->pt.a_pos};
        EXPECT_NEAR(*pt[l.axis], moved, 0.006);
        video::save_rect(dialog_left, dialog_top, dialog_right, dialog_bottom, after.data());
        EXPECT_EQ(after, before);
    }
}

TEST_F(AlarmsTest, LimitDialogEndsOnEmergencyStopOrAltBackspace) {
    switches(2);
    c->software.e_stop = 1;
    c->software.a_follow = 3;
    sim->set_position(0, -0.03);
    motion.limit[0] = 0;
    // Alt-Backspace first: the status that opened it, nothing moved
    type({key_up, key_alt_backspace});
    EXPECT_EQ(limit_msg(&c->hardware, &c->software, &c->pt, 7), 1) << "after a key the status is 1";
    type({key_alt_backspace});
    EXPECT_EQ(limit_msg(&c->hardware, &c->software, &c->pt, 7), 7);
    EXPECT_EQ(sim->net_steps(0), 0);

    // an E-stop during the clearing jog ends it with 12
    clock->after(100, [&] { sim->set_estop(true); });
    keys::deliver_raw(make_right);
    type({key_right});
    EXPECT_EQ(limit_msg(&c->hardware, &c->software, &c->pt, 7), 12);
    EXPECT_EQ(c->software.a_follow, 3);
    EXPECT_TRUE(sim->limit_pressed(0));
    sim->set_estop(false);
}

// A jog into a switch opens the dialog from the main loop; the clearing
// travel reaches the machine position too, so a following command that
// derives the point from it keeps the position.
TEST_F(AlarmsTest, JogIntoALimitOpensTheDialogAndKeepsTheTravel) {
    for (int pty : {1, 0}) {
        SCOPED_TRACE(pty);
        SetUp();
        c->ctrl.pty = pty;
        switches(2);
        sim->set_position(0, 0.3);
        keys::deliver_raw(make_left);
        keys::deliver_raw(make_right);
        type({key_left, key_left, key_right});
        main_loop_command(c.get());
        EXPECT_FALSE(keys::key_waiting());
        EXPECT_EQ(c->msg, 1);
        EXPECT_FALSE(sim->limit_pressed(0));
        EXPECT_NEAR(motor(0), c->world.x_pos, 0.005 + 1e-6);
        EXPECT_NEAR(c->world.x_pos, sim->position(0) - 0.3, 0.006);
        EXPECT_EQ(c->pt.x_pos, pty == 1 ? c->world.x_pos : 0);
        const double world = c->world.x_pos;
        rule_w(c.get());
        EXPECT_EQ(c->world.x_pos, world);
        EXPECT_EQ(c->pt.x_pos, pty == 1 ? world : 0);
    }
}

// After the dialog was left with Alt-Backspace the switch stays overridden:
// the message line says so until the axis is armed again. A message of
// another command stands for its pass.
TEST_F(AlarmsTest, AnOverriddenLimitIsShownUntilTheAxisIsArmedAgain) {
    const auto message_line = [] { return screen_text::at(2, 3, 38); };
    const auto padded = [](std::string text) { return text.append(38 - text.size(), ' '); };
    switches(2);
    sim->set_position(2, 1.95);  // Z just below its upper switch
    keys::deliver_raw(0x49);     // PgUp held down
    type({key_pgup, key_alt_backspace});
    main_loop_command(c.get());
    keys::deliver_raw(0xC9);
    EXPECT_TRUE(sim->limit_pressed(2));
    EXPECT_EQ(message_line(), padded("Limit Override: Z+"));

    run({'m'});
    EXPECT_EQ(message_line(), padded("F/R Must Be >0 To Move."));
    run({'j'});
    EXPECT_EQ(message_line(), padded("Limit Override: Z+"));

    keys::deliver_raw(0x51);  // PgDn: off the switch, which arms Z again
    run({key_pgdn});
    EXPECT_FALSE(sim->limit_pressed(2));
    EXPECT_EQ(message_line(), padded(""));
    keys::deliver_raw(0xD1);
}

}  // namespace
