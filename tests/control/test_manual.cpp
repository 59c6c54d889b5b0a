// The manual-control keys of the control screen, driven through the main
// loop with injected keys on the simulated machine in virtual time.
#include <cmath>
#include <string>

#include "test_manual_fixture.h"

namespace {

using ManualTest = ConsoleMachineTest;

// ---- jogging -------------------------------------------------------------------

TEST_F(ManualTest, JogKeysDriveTheirAxisAndDirection) {
    // axis follows the simulator's order, which matches the moved array below: X, Y, Z, then the
    // auxiliary axis.
    struct jog_case {
        int kp;
        int invert_arrows;
        int axis;  // sim axis index
        int dir;
    };
    // With invert_arrows 1 the arrows swap axes: left and right drive Y, up and down drive X. PgUp
    // and PgDn drive Z either way; + and = drive the auxiliary axis forward and - drives it back.
    const jog_case cases[] = {
        {key_right, 0, 0, 1}, {key_left, 0, 0, -1}, {key_up, 0, 1, 1},   {key_down, 0, 1, -1},
        {key_right, 1, 1, 1}, {key_left, 1, 1, -1}, {key_up, 1, 0, 1},   {key_down, 1, 0, -1},
        {key_pgup, 1, 2, 1},  {key_pgdn, 0, 2, -1}, {'+', 0, 3, 1},      {'=', 1, 3, 1},
        {'-', 0, 3, -1},
    };
    // a_status 1 turns the auxiliary axis on for the + and - cases. With jog_type 2 each key moves
    // exactly jog_inc, as the expected travel shows.
    c->software.a_status = 1;
    c->ctrl.jog_type = 2;
    c->ctrl.jog_inc = 0.3f;
    // Reading the float back as a double makes the expected travel the float nearest 0.3, which
    // the 1e-9 tolerance needs.
    const double inc = c->ctrl.jog_inc;
    for (const jog_case& j : cases) {
        SCOPED_TRACE(testing::Message() << "key " << j.kp << " invert " << j.invert_arrows);
        c->software.invert_arrows = j.invert_arrows;
        const pos before = c->pt;
        double motors[4];
        for (int a = 0; a < 4; ++a) motors[a] = motor(a);
        run({j.kp});
        EXPECT_EQ(c->msg, 1);
        const double moved[] = {c->pt.x_pos - before.x_pos, c->pt.y_pos - before.y_pos, c->pt.z_pos - before.z_pos,
                                c->pt.a_pos - before.a_pos};
        for (int a = 0; a < 4; ++a) {
            const double expected = a == j.axis ? j.dir * inc : 0.0;
            EXPECT_NEAR(moved[a], expected, 1e-9) << "axis " << a;
            // The motor lands on whole steps, so it must come within half a step of the requested
            // travel.
            EXPECT_NEAR(motor(a) - motors[a], expected, 0.5 * sim->wiring().axis[a].per_step) << "axis " << a;
        }
        // After each jog the machine position equals the point.
        expect_point(c->world, c->pt.x_pos, c->pt.y_pos, c->pt.z_pos, c->pt.a_pos);
    }
}

// A manual move beyond what the machine can make moves nothing, and the
// operator is told so rather than left to take the silence for a move.
TEST_F(ManualTest, AManualMoveBeyondTheMachinesReachIsRefusedAloud) {
    // jog_inc 3e7 at 0.01 per step is 3e9 steps, more than a 32-bit signed count can hold.
    c->ctrl.frate = 1;
    c->ctrl.jog_type = 2;
    c->ctrl.jog_inc = 3e7f;  // 3e9 steps of 0.01
    run({key_right});
    EXPECT_EQ(screen_text::at(2, 3, 26), "Move Beyond Machine Reach.");
    message("");
    // This repeats the reach check on the typed-move path. Only Y gets a target, the same distance
    // negative, and m then Enter starts it.
    c->dist_x = c->dist_z = c->dist_a = 0;
    c->dist_y = -3e7f;
    run({'m', key_enter});
    EXPECT_EQ(screen_text::at(2, 3, 26), "Move Beyond Machine Reach.");
    // Neither refusal stepped any axis, and the machine position stayed at the origin.
    for (int axis = 0; axis < axis_count; ++axis) EXPECT_EQ(sim->net_steps(axis), 0);
    expect_point(c->world, 0, 0, 0, 0);
}

// A held fast jog runs until its key comes up, with the readout following
// the carriage while it moves; in relative mode the machine position takes
// the travel and the point goes back to 0.
TEST_F(ManualTest, HeldJogReadoutFollowsTheCarriageLive) {
    // Runs in absolute mode (pty 1) and then relative (pty 0); r switches the mode and is pressed
    // only when the mode differs.
    for (int pty : {1, 0}) {
        SCOPED_TRACE(pty);
        if (c->ctrl.pty != pty) run({'r'});
        const double world_before = c->world.x_pos;
        std::string during;
        // The callback fires partway through the 5000-long hold and copies the X readout, row 7
        // from column 29, while the carriage still moves.
        clock->after(2500, [&] { during = screen_text::at(29, 7, 10); });
        hold(make_right, 5000);
        run({key_right});
        EXPECT_EQ(c->msg, 1);
        const double travel = c->world.x_pos - world_before;
        EXPECT_GT(travel, 1.0);
        // 0.005 is half the 0.01 step, plus a little room for rounding.
        EXPECT_NEAR(motor(0), c->world.x_pos, 0.005 + 1e-6) << "within half a step";
        EXPECT_NEAR(c->pt.x_pos, pty == 1 ? c->world.x_pos : 0.0, 1e-9);
        const double shown = std::stod(during);
        // The captured value must lie at least 0.1 inside the travel from either end, so a readout
        // drawn only before or after the move fails.
        EXPECT_GT(shown, (pty == 1 ? world_before : 0.0) + 0.1) << during;
        EXPECT_LT(shown, (pty == 1 ? world_before : 0.0) + travel - 0.1) << during;
    }
}

TEST_F(ManualTest, JogModeCyclesAndUnknownModesStay) {
    // From the fixture's mode, four presses of j give Slow, Inc, Fast and Slow again, a cycle of
    // three. An unknown mode such as 5 is left as it is.
    const char* const shown[] = {"(Slow)", "(Inc) ", "(Fast)", "(Slow)"};
    for (const char* text : shown) {
        run({'j'});
        EXPECT_EQ(screen_text::at(14, 15, 6), text);
    }
    c->ctrl.jog_type = 5;
    run({'J'});
    EXPECT_EQ(c->ctrl.jog_type, 5);
}

TEST_F(ManualTest, JogIncrementIsTypedAndKeptOnEscOrEmptyEntry) {
    struct inc_case {
        const char* typed;
        int end_key;
        float expected;
    };
    // Enter or Tab accepts a typed value, while Esc or an empty entry keeps the old one. The cases
    // run in order, so 0.5 from the first case must survive the next two. A negative entry is
    // stored by its size, so -1.25 becomes 1.25.
    const inc_case cases[] = {{"0.5", key_enter, 0.5f}, {"7", key_esc, 0.5f}, {"", key_enter, 0.5f},
                              {"-1.25", key_tab, 1.25f}};
    for (const inc_case& i : cases) {
        SCOPED_TRACE(i.typed);
        type({'i'});
        type_text(i.typed);
        run({i.end_key});
        EXPECT_FLOAT_EQ(c->ctrl.jog_inc, i.expected);
    }
    // The jog increment readout shows five decimals.
    EXPECT_EQ(screen_text::at(14, 16, 9), "(1.25000)");
}

// ---- feed rate and tool --------------------------------------------------------

TEST_F(ManualTest, FeedRateIsTypedPerMinuteOrSecondWithinTheLimit) {
    struct feed_case {
        int time;
        const char* typed;
        int end_key;
        float expected;  // unit/s
        const char* readout;
        const char* message;
    };
    // frate is stored per second and shown times software.time. With 60, typing 120 stores 2 and
    // shows 0120.00, while 10000 is refused and 0.5 still shows as 0.5 × 60 = 30. With 1, Esc
    // keeps 0.5, and an empty entry sets 0, unlike the jog increment.
    const feed_case cases[] = {
        {60, "120", key_enter, 2.0f, " 0120.00", ""},
        {60, "10000", key_enter, 0.5f, " 0030.00", "F/R Must Be <=9999."},
        {1, "9999", key_enter, 9999.0f, " 9999.00", ""},
        {1, "25", key_esc, 0.5f, " 0000.50", ""},
        {1, "", key_enter, 0.0f, " 0000.00", ""},
    };
    for (const feed_case& f : cases) {
        SCOPED_TRACE(f.typed);
        message("");
        c->software.time = f.time;
        c->ctrl.frate = 0.5f;
        type({'f'});
        type_text(f.typed);
        run({f.end_key});
        EXPECT_FLOAT_EQ(c->ctrl.frate, f.expected);
        EXPECT_EQ(screen_text::at(31, 16, 8), f.readout);
        // The message is padded to 19 columns so that leftover text from an earlier case fails the
        // check.
        EXPECT_EQ(screen_text::at(2, 3, 19), std::string(f.message) + std::string(19 - std::strlen(f.message), ' '));
    }
    // an empty entry set 0: nothing may move now
    run({'m'});
    EXPECT_EQ(screen_text::at(2, 3, 23), "F/R Must Be >0 To Move.");
}

// Z changes by the old tool's length less the new one's. Selecting tool 3 (1.5) takes Z from 2 to
// 0.5.
TEST_F(ManualTest, ToolChangeShiftsZByTheLengthDifference) {
    c->gcode.tool_len[3] = 1.5f;
    c->gcode.tool_len[4] = 0.25f;
    c->world.z_pos = c->pt.z_pos = 2;
    run({'t', '3', key_enter});
    EXPECT_EQ(c->gcode.tnum, 3);
    EXPECT_NEAR(c->pt.z_pos, 0.5, 1e-6);
    EXPECT_NEAR(c->world.z_pos, 0.5, 1e-6);
    EXPECT_EQ(screen_text::at(64, 21, 4), "( 3)");

    run({'t', '4', key_enter});  // a shorter tool: the tip reference rises
    // After tool 3, tool 4 gives 0.5 + (1.5 − 0.25) = 1.75.
    EXPECT_NEAR(c->world.z_pos, 1.75, 1e-6);

    c->ctrl.pty = 0;
    c->pt.z_pos = 0;
    run({'t', '3', key_enter});
    EXPECT_EQ(c->gcode.tnum, 3);
    EXPECT_EQ(c->pt.z_pos, 0);
    EXPECT_NEAR(c->world.z_pos, 1.75, 1e-6) << "relative mode changes only the tool number";

    // Esc abandons the entry and keeps tool 3; Enter on an empty entry selects tool 0.
    run({'t', '9', key_esc});
    EXPECT_EQ(c->gcode.tnum, 3);
    run({'t', key_enter});
    EXPECT_EQ(c->gcode.tnum, 0);
}

TEST_F(ManualTest, ToolNumberAboveTheTableIsRefusedInABox) {
    c->gcode.tnum = 2;
    c->gcode.tool_len[2] = 1;
    // Redraws the readouts with tool 2 before the snapshot, so the comparison covers the tool
    // readout as this test set it.
    control_text(&c->software, &c->pt, &c->ctrl, &c->gcode);
    const auto before = whole_screen();
    // 100 is above the tool table, so a box reports it and x dismisses it. The tool, the position
    // and every screen cell stay as they were.
    type({'t', '1', '0', '0', key_enter});
    EXPECT_TRUE(answer_when_shown([&] { main_loop_command(c.get()); },
                                  {in_dialog(4, 3, "      Tool Number Not Valid"), in_dialog(4, 4, "            <Any Key>")},
                                  {'x'}));
    EXPECT_EQ(c->gcode.tnum, 2);
    expect_point(c->world, 0, 0, 0, 0);
    EXPECT_EQ(whole_screen(), before);
}

// A tool number from a hand-edited GCODE.INI outside the table counts as a
// tool of no length instead of reading past it.
TEST_F(ManualTest, CurrentToolOutsideTheTableCountsAsNoLength) {
    // tnum 500 counts as length 0, so switching to tool 1 (0.5) takes Z from 0 to 0 + 0 − 0.5 =
    // −0.5.
    c->gcode.tnum = 500;
    c->gcode.tool_len[1] = 0.5f;
    run({'t', '1', key_enter});
    EXPECT_EQ(c->gcode.tnum, 1);
    EXPECT_NEAR(c->world.z_pos, -0.5, 1e-6);
}

// ---- the dialogs ---------------------------------------------------------------

// Each dialog opens in the standard box with its texts, and Esc closes it
// leaving the screen and the records as they were.
TEST_F(ManualTest, DialogsShowTheirTextsAndEscRestoresTheScreen) {
    struct dialog_case {
        int kp;
        std::vector<shown_text> texts;
    };
    // limit and a_status are on so that the home and zero boxes list W. dist_x −2.5 appears in the
    // move box as −2.50000.
    c->software.limit = 1;
    c->software.a_status = 1;
    c->ctrl.frate = 1;
    c->dist_x = -2.5f;
    control_text(&c->software, &c->pt, &c->ctrl, &c->gcode);
    const dialog_case cases[] = {
        {'i', {in_dialog(13, 1, "<Esc> To Exit"), in_dialog(7, 3, "Enter New Jog Increment:")}},
        {'f', {in_dialog(12, 1, "<Esc> To Abort"), in_dialog(10, 3, "Enter New Feed Rate:")}},
        {'t', {in_dialog(13, 1, "<Esc> To Exit"), in_dialog(10, 3, "Enter New Tool Number:")}},
        {key_home,
         {in_dialog(2, 1, "<Esc> To Exit    <Enter> To Home All"), in_dialog(4, 3, "<X>->Home X"),
          in_dialog(21, 3, "<Y>->Home Y"), in_dialog(4, 4, "<Z>->Home Z"), in_dialog(21, 4, "<W>->Home W")}},
        {'z',
         {in_dialog(2, 1, "<Esc> To Exit   <Enter> To Zero All"), in_dialog(4, 3, "<X> -> Adjust X"),
          in_dialog(21, 3, "<Y> -> Adjust Y"), in_dialog(4, 4, "<Z> -> Adjust Z"), in_dialog(21, 4, "<W> -> Adjust W")}},
        {'m',
         {in_dialog(2, 1, "<Esc> To Exit        <Enter> To Move"), in_dialog(4, 3, "<X> -> -2.50000"),
          in_dialog(21, 3, "<Y> ->  0.00000"), in_dialog(4, 4, "<Z> ->  0.00000"), in_dialog(21, 4, "<W> ->  0.00000")}},
    };
    for (const dialog_case& d : cases) {
        SCOPED_TRACE(d.kp);
        const auto before = whole_screen();
        // A copy of ctrl, compared byte for byte after Esc, shows the dialog changed none of it.
        const control ctrl = c->ctrl;
        type({d.kp});
        EXPECT_TRUE(answer_when_shown([&] { main_loop_command(c.get()); }, d.texts, {key_esc}));
        EXPECT_EQ(whole_screen(), before);
        EXPECT_EQ(std::memcmp(&ctrl, &c->ctrl, sizeof ctrl), 0);
    }
}

TEST_F(ManualTest, AuxiliaryAxisIsOfferedOnlyWhileItIsOn) {
    // The auxiliary axis is off here, so both boxes show only <Z> on row 4 with the W column
    // blank. Pressing w in them moves nothing before Esc closes them.
    c->software.limit = 1;
    c->world = c->pt = pos{1, 1, 1, 1, 0, 0, 0, 0};
    for (int kp : {int('z'), int(key_home)}) {
        type({kp});
        EXPECT_TRUE(answer_when_shown([&] { main_loop_command(c.get()); },
                                      {in_dialog(4, 4, "<Z>"), in_dialog(19, 4, std::string(18, ' '))}, {'w', key_esc}));
    }
    expect_point(c->world, 1, 1, 1, 1);
}

// ---- adjusting axes ------------------------------------------------------------

TEST_F(ManualTest, AdjustAxisIsRefusedOutsideMachineCoordinates) {
    // System 2 is not machine coordinates, so z is refused. Blanking the message line afterwards
    // must give back the exact screen, showing that nothing else was drawn.
    c->ctrl.cs = 2;
    control_text(&c->software, &c->pt, &c->ctrl, &c->gcode);
    const auto before = whole_screen();
    run({'z'});
    EXPECT_EQ(screen_text::at(2, 3, 34), "Must Be In MCS/G53 To Adjust Axis.");
    video::print_at(2, 3, "%38s", "");
    EXPECT_EQ(whole_screen(), before);
}

TEST_F(ManualTest, AdjustAxisSetsMachineCoordinatesWithoutMotion) {
    // The point takes the typed values, and the machine position becomes point plus system-0
    // offset on every axis. X is 5.5 + 1 = 6.5 and Y is −2 + 2 = 0, while the untouched Z and W
    // become 0 + 3 and 0 + 4.
    c->gcode.x_coord[0] = 1, c->gcode.y_coord[0] = 2, c->gcode.z_coord[0] = 3, c->gcode.a_coord[0] = 4;
    type({'z', 'x'});
    type_text("5.5");
    type({key_enter, 'Y'});
    type_text("-2");
    run({key_enter, key_esc});
    expect_point(c->pt, 5.5, -2, 0, 0);
    expect_point(c->world, 6.5, 0, 3, 4);
    EXPECT_EQ(screen_text::at(29, 7, 10), " 0005.5000");
    // Adjusting an axis moves no motor.
    EXPECT_EQ(sim->steps_forward(0) + sim->steps_backward(0), 0);

    // Enter in the box zeroes the whole point, leaving the machine position at the offsets.
    run({'z', key_enter});
    expect_point(c->pt, 0, 0, 0, 0);
    expect_point(c->world, 1, 2, 3, 4);
    EXPECT_EQ(screen_text::at(29, 7, 10), " 0000.0000");
}

// Choosing an axis and then not typing a value leaves the position exactly
// as it was, not rounded to the entry's single precision.
TEST_F(ManualTest, AdjustAxisWithoutATypedValueKeepsThePositionExactly) {
    // This value needs more digits than a float keeps. z x Esc abandons one entry and x Enter
    // sends an empty one; both must leave the exact double.
    const double exact = 1.234567890123;
    c->world.x_pos = c->pt.x_pos = exact;
    run({'z', 'x', key_esc, 'x', key_enter, key_esc});
    EXPECT_EQ(c->pt.x_pos, exact);
    EXPECT_EQ(c->world.x_pos, exact);
}

// ---- moves to typed positions --------------------------------------------------

TEST_F(ManualTest, TypedMoveLandsWhereTyped) {
    struct move_case {
        int pty;
        int cs;
        float off_x;
        double start_x;  // machine position
        double end_x;    // machine position after the move
    };
    // Absolute in system 0 goes to 1.5. Absolute in system 1 with X offset 10 goes to 10 + 1.5 =
    // 11.5. Relative adds 1.5 to 10.5, giving 12. Y goes to −0.5 in every case.
    const move_case cases[] = {
        {1, 0, 0, 0, 1.5},     // absolute in machine coordinates
        {1, 1, 10, 10.5, 11.5},  // absolute in G54: to the typed program coordinate
        {0, 1, 10, 10.5, 12},  // relative: by the typed amount
    };
    for (const move_case& m : cases) {
        SCOPED_TRACE(testing::Message() << "pty " << m.pty << " cs " << m.cs);
        // SetUp restarts the console and simulator for each case, so the motor counts start at 0.
        // For the first case this repeats the fixture's own SetUp.
        SetUp();
        c->ctrl.frate = 2;
        c->ctrl.pty = m.pty;
        c->ctrl.cs = m.cs;
        c->gcode.x_coord[m.cs] = m.off_x;
        c->world.x_pos = m.start_x;
        // The starting point is machine position less offset in absolute mode, 0.5 here, and 0 in
        // relative mode.
        c->pt.x_pos = (m.start_x - m.off_x) * m.pty;
        type({'m', 'x'});
        type_text("1.5");
        type({key_enter, 'y'});
        type_text("-.5");
        run({key_enter, key_enter});
        EXPECT_EQ(c->msg, 1);
        EXPECT_NEAR(c->world.x_pos, m.end_x, 1e-9);
        EXPECT_NEAR(c->world.y_pos, -0.5, 1e-9);
        // The motors count from the case's start, so they show end minus start: 1.5, 1 and 1.5.
        EXPECT_NEAR(motor(0), m.end_x - m.start_x, 0.005);
        EXPECT_NEAR(motor(1), -0.5, 0.005);
        EXPECT_NEAR(c->pt.x_pos, (m.end_x - m.off_x) * m.pty, 1e-9);
    }
}

// In relative mode the typed distance stays in dist_z, so m Enter repeats the 0.6 travel: 0.6 +
// 0.6 = 1.2.
TEST_F(ManualTest, TypedMoveTargetsStayForTheNextMove) {
    c->ctrl.frate = 3;
    c->ctrl.pty = 0;
    type({'m', 'z'});
    type_text("0.6");
    run({key_enter, key_enter});
    EXPECT_NEAR(c->world.z_pos, 0.6, 1e-6);
    run({'m', key_enter});
    EXPECT_NEAR(c->world.z_pos, 1.2, 1e-6) << "relative: the same distance again";
    EXPECT_FLOAT_EQ(c->dist_z, 0.6f);

    // Esc in the box keeps an edited target but does not move
    type({'m', 'x'});
    type_text("2");
    run({key_enter, key_esc});
    EXPECT_FLOAT_EQ(c->dist_x, 2);
    EXPECT_EQ(c->world.x_pos, 0);
    EXPECT_EQ(sim->net_steps(0), 0);
}

// While the machine moves, the move menu and "Machine Move In Progress."
// stand on the screen and the readouts follow; afterwards both are gone.
TEST_F(ManualTest, TypedMoveShowsTheMoveMenuWhileItRuns) {
    // At 1 unit per second, the callback at 5000 on the virtual clock copies the menu rows, the
    // message and the X readout while the one-unit X move is under way.
    c->ctrl.frate = 1;
    // Saves the cells the move menu covers, to check that they come back after the move.
    std::vector<video::cell> menu_before(move_menu_cells);
    video::save_rect(move_menu_left, move_menu_top, move_menu_right, move_menu_bottom, menu_before.data());
    std::string menu[5], msg, readout;
    clock->after(5000, [&] {
        for (int i = 0; i < 5; ++i) menu[i] = screen_text::at(3, 7 + i, 18);
        msg = screen_text::at(2, 3, 25);
        readout = screen_text::at(29, 7, 10);
    });
    // m, x, 1 and Enter fill the X target; the Enter passed to run starts the move.
    type({'m', 'x', '1', key_enter});
    run({key_enter});
    EXPECT_EQ(menu[0], "   Move Control   ");
    EXPECT_EQ(menu[1], "<Esc>/<Sp>...Break");
    EXPECT_EQ(menu[2], "<F>.....+Feed Rate");
    EXPECT_EQ(menu[3], "<S>.....-Feed Rate");
    EXPECT_EQ(menu[4], std::string(18, ' '));
    EXPECT_EQ(msg, "Machine Move In Progress.");
    EXPECT_GT(std::stod(readout), 0.2) << readout;
    EXPECT_LT(std::stod(readout), 0.8) << readout;
    std::vector<video::cell> menu_after(move_menu_cells);
    video::save_rect(move_menu_left, move_menu_top, move_menu_right, move_menu_bottom, menu_after.data());
    EXPECT_EQ(menu_after, menu_before);
    // Afterwards the message line is blank and X shows the full 1.
    EXPECT_EQ(screen_text::at(2, 3, 38), std::string(38, ' '));
    EXPECT_EQ(screen_text::at(29, 7, 10), " 0001.0000");
}

TEST_F(ManualTest, BreakingATypedMoveKeepsTheTravelMade) {
    c->ctrl.frate = 1;
    // The raw code 0x01 arrives during the 2-unit move. The break keeps the travel made, between
    // 0.4 and 1.0, and the point equals the machine position.
    clock->after(5000, [] { keys::deliver_raw(0x01); });
    type({'m', 'x', '2', key_enter});
    run({key_enter});
    EXPECT_EQ(screen_text::at(2, 3, 24), "Machine Break Commanded.");
    EXPECT_GT(c->world.x_pos, 0.4);
    EXPECT_LT(c->world.x_pos, 1.0);
    EXPECT_NEAR(motor(0), c->world.x_pos, 0.005);
    EXPECT_EQ(c->pt.x_pos, c->world.x_pos);
}

// ---- homing --------------------------------------------------------------------

TEST_F(ManualTest, HomingNeedsTheLimitSwitchesOn) {
    // With limit at 0 or at 2, Home is refused with a message and X takes no step.
    for (int limit : {0, 2}) {
        c->software.limit = limit;
        run({key_home});
        EXPECT_EQ(screen_text::at(2, 3, 34), "Limit Switches Must Be On To Home.");
        EXPECT_EQ(sim->net_steps(0), 0);
    }
}

TEST_F(ManualTest, SingleAxisHomeZeroesItAndTheMenuStaysOpen) {
    switches(2);
    c->world = pos{5, 6, 7, 0, 0, 0, 0, 0};
    c->pt = c->world;
    control_text(&c->software, &c->pt, &c->ctrl, &c->gcode);
    std::vector<video::cell> menu_before(move_menu_cells);
    video::save_rect(move_menu_left, move_menu_top, move_menu_right, move_menu_bottom, menu_before.data());
    std::string shown_menu;
    // Copied during the homing move: the move menu shows only its title and break line, without
    // the feed-rate lines of a typed move.
    clock->after(2000, [&] { shown_menu = screen_text::at(3, 7, 18) + screen_text::at(3, 8, 18) + screen_text::at(3, 9, 18); });
    type({key_home, 'x'});
    // The home menu stays open after X is homed, so the loop runs on a thread. The test polls up
    // to 2000 times, 2 ms apart, for the X readout to show 0, then sends Esc.
    std::thread t([&] { main_loop_command(c.get()); });
    // the menu is open again, with X homed and shown
    for (int i = 0; i < 2000 && screen_text::at(29, 7, 10) != " 0000.0000"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(screen_text::at(29, 7, 10), " 0000.0000");
    EXPECT_EQ(screen_text::at(23, 19, 13), "<Esc> To Exit");
    type({key_esc});
    t.join();
    EXPECT_EQ(shown_menu, "   Move Control   <Esc>/<Sp>...Break" + std::string(18, ' '));
    expect_point(c->world, 0, 6, 7, 0);
    expect_point(c->pt, 0, 6, 7, 0);
    // The simulated X carriage ends between 0 and 0.05, and Y takes no net step.
    EXPECT_GT(sim->position(0), 0.0);
    EXPECT_LT(sim->position(0), 0.05);
    EXPECT_EQ(sim->net_steps(1), 0);
    std::vector<video::cell> menu_after(move_menu_cells);
    video::save_rect(move_menu_left, move_menu_top, move_menu_right, move_menu_bottom, menu_after.data());
    EXPECT_EQ(menu_after, menu_before);
}

// Home All lifts Z and the auxiliary axis first, homes X and Y, then takes
// whichever of Z and the auxiliary axis homes downwards down to its switch.
TEST_F(ManualTest, HomeAllFindsEverySwitchInItsOrder) {
    // home_z and home_a set each axis's homing direction: −1 leaves the axis low, near 0.02, and 1
    // leaves it high, near 1.98, in the simulator.
    struct home_case {
        int home_z, home_a;
        bool z_high, a_high;  // where the axis ends
    };
    const home_case cases[] = {{-1, -1, false, false}, {-1, 1, false, true}, {1, -1, true, false}, {1, 1, true, true}};
    for (const home_case& h : cases) {
        SCOPED_TRACE(testing::Message() << h.home_z << " " << h.home_a);
        SetUp();
        c->software.a_status = 1;
        c->software.home_z = h.home_z;
        c->software.home_a = h.home_a;
        switches(2);
        c->world = pos{3, 3, 3, 3, 0, 0, 0, 0};
        c->pt = c->world;
        // Home then Enter homes every axis; each reads 0 afterwards, whichever way it homed.
        run({key_home, key_enter});
        EXPECT_EQ(c->msg, 1);
        expect_point(c->world, 0, 0, 0, 0);
        expect_point(c->pt, 0, 0, 0, 0);
        EXPECT_NEAR(sim->position(0), 0.02, 0.02);
        EXPECT_NEAR(sim->position(1), 0.02, 0.02);
        EXPECT_NEAR(sim->position(2), h.z_high ? 1.98 : 0.02, 0.02);
        EXPECT_NEAR(sim->position(3), h.a_high ? 1.98 : 0.02, 0.02);
        EXPECT_GT(sim->steps_forward(2), 0) << "Z went up first";
        EXPECT_EQ(screen_text::at(29, 11, 10), " 0000.0000");
    }
}

// e_stop 1 makes the E-stop input count. At 3000 on the virtual clock either the input is raised
// or the raw code 0x01 arrives. Both end homing after Z has started and before X moves.
TEST_F(ManualTest, EmergencyStopOrBreakEndsHoming) {
    for (bool estop : {true, false}) {
        SCOPED_TRACE(estop);
        SetUp();
        switches(2);
        c->software.e_stop = 1;
        c->ctrl.M03 = 1;
        switch_output(&c->hardware, 1, true);
        clock->after(3000, [&] {
            if (estop)
                sim->set_estop(true);
            else
                keys::deliver_raw(0x01);
        });
        type({key_home, key_enter});
        if (estop) {
            // The E-stop box must appear and q dismisses it. Flag M03 and output 1 go off, whereas
            // the break case leaves M03 on.
            EXPECT_TRUE(answer_when_shown([&] { main_loop_command(c.get()); }, {in_dialog(11, 1, "<<Emergeny Stop>>")}, {'q'}));
            EXPECT_EQ(c->ctrl.M03, 0);
            EXPECT_EQ(output_pins() & c->hardware.io1_bit, 0);
        } else {
            main_loop_command(c.get());
            EXPECT_EQ(screen_text::at(2, 3, 24), "Machine Break Commanded.");
            EXPECT_EQ(c->ctrl.M03, 1);
        }
        EXPECT_FALSE(keys::key_waiting());
        EXPECT_NE(screen_text::at(23, 19, 13), "<Esc> To Exit") << "the home menu is closed";
        EXPECT_GT(sim->steps_forward(2), 0);
        EXPECT_EQ(sim->net_steps(0), 0) << "X never started";
        EXPECT_NEAR(c->world.z_pos, motor(2), 0.005);
        // Releases the simulated E-stop so the next pass starts clear.
        sim->set_estop(false);
    }
}

// ---- outputs -------------------------------------------------------------------

TEST_F(ManualTest, FunctionKeysToggleTheOutputsByTheirPolarity) {
    // io2_on 0 makes output 2 drive its pin low when on, unlike the others. Switching it off first
    // sets its pin to that off level.
    c->hardware.io2_on = 0;
    switch_output(&c->hardware, 2, false);
    const int masks[] = {c->hardware.io1_bit, c->hardware.io2_bit, c->hardware.io3_bit, c->hardware.io4_bit};
    int* flags[] = {&c->ctrl.M03, &c->ctrl.M07, &c->ctrl.M08, &c->ctrl.M10};
    for (int output = 1; output <= 4; ++output) {
        SCOPED_TRACE(output);
        // Pins of the other outputs, which a toggle must leave alone.
        const int others = output_pins() & ~masks[output - 1];
        const bool high_when_on = output != 2;
        for (int state : {1, 0}) {
            // F5 to F8 toggle outputs 1 to 4: the first press turns one on and the second turns it
            // off.
            run({key_f5 + output - 1});
            EXPECT_EQ(*flags[output - 1], state);
            EXPECT_EQ((output_pins() & masks[output - 1]) != 0, (state == 1) == high_when_on);
            EXPECT_EQ(output_pins() & ~masks[output - 1], others);
            EXPECT_EQ(screen_text::at(33, 20 + output, 5), state == 1 ? "(ON) " : "(OFF)");
        }
    }
}

// With the E-stop pressed an output is not switched on; every output that is
// on goes off and the emergency-stop box waits for a key.
TEST_F(ManualTest, OutputKeyWithTheEmergencyStopPressed) {
    // e_stop 1 and 2 both act on the pressed input. 0 ignores it, so F5 turns output 1 on.
    for (int e_stop : {1, 2, 0}) {
        SCOPED_TRACE(e_stop);
        SetUp();
        c->software.e_stop = e_stop;
        c->ctrl.M08 = 1;
        switch_output(&c->hardware, 3, true);
        sim->set_estop(true);
        type({key_f5});
        if (e_stop != 0) {
            EXPECT_TRUE(answer_when_shown([&] { main_loop_command(c.get()); },
                                          {in_dialog(11, 1, "<<Emergeny Stop>>"), in_dialog(10, 3, "All Processes Aborted"),
                                           in_dialog(16, 4, "<Any Key>")},
                                          {'q'}));
            // Output 1 stays off, and output 3, which was on with M08, goes off too.
            EXPECT_EQ(c->ctrl.M03, 0);
            EXPECT_EQ(c->ctrl.M08, 0);
            EXPECT_EQ(output_pins() & (c->hardware.io1_bit | c->hardware.io3_bit), 0);
        } else {
            main_loop_command(c.get());
            EXPECT_EQ(c->ctrl.M03, 1) << "E-stop input not in use";
        }
        EXPECT_FALSE(keys::key_waiting());
        sim->set_estop(false);
        // The e_stop 0 pass turned output 1 on; switching it off keeps the next pass from starting
        // with it set.
        switch_output(&c->hardware, 1, false);
    }
}

// ---- modes ---------------------------------------------------------------------

TEST_F(ManualTest, CoordinateSystemsCycleWithTheMachinePositionUnchanged) {
    // System cs gets offsets of 1.5cs in X, −cs in Y, 0.25cs in Z and 2cs in W, so the point after
    // each press shows which system is active.
    for (int cs = 0; cs < 7; ++cs) {
        c->gcode.x_coord[cs] = cs * 1.5f;
        c->gcode.y_coord[cs] = -cs * 1.0f;
        c->gcode.z_coord[cs] = cs * 0.25f;
        c->gcode.a_coord[cs] = cs * 2.0f;
    }
    c->world = c->pt = pos{5, 5, 5, 5, 0, 0, 0, 0};
    const char* const shown[] = {"(2)", "(3)", "(4)", "(5)", "(6)", "(7)", "(M)"};
    for (int press = 1; press <= 7; ++press) {
        run({'o'});
        // o steps cs through 1 to 6 and back to 0. The label shows cs + 1, as (2) to (7), and
        // system 0 as (M).
        const int cs = press % 7;
        EXPECT_EQ(c->ctrl.cs, cs);
        expect_point(c->world, 5, 5, 5, 5);
        // The point is machine position less offset; for cs 2 that gives X 5 − 3 = 2 and Y 5 + 2 =
        // 7.
        expect_point(c->pt, 5 - cs * 1.5, 5 + cs, 5 - cs * 0.25, 5 - cs * 2.0, 1e-6);
        EXPECT_EQ(screen_text::at(77, 20, 3), shown[press - 1]);
    }
    // In relative mode, changing the system leaves the point at 0.
    c->ctrl.pty = 0;
    c->pt = pos{};
    run({'O'});
    expect_point(c->pt, 0, 0, 0, 0);
    expect_point(c->world, 5, 5, 5, 5);
}

// r clears the point and keeps the machine position. R rebuilds the point as machine position less
// the system-1 offsets: 5 − 1 = 4, then 3, 2 and 1.
TEST_F(ManualTest, RelativeAndAbsoluteLeaveTheMachinePosition) {
    c->ctrl.cs = 1;
    c->gcode.x_coord[1] = 1, c->gcode.y_coord[1] = 2, c->gcode.z_coord[1] = 3, c->gcode.a_coord[1] = 4;
    c->world = pos{5, 5, 5, 5, 0, 0, 0, 0};
    c->pt = pos{4, 3, 2, 1, 0, 0, 0, 0};
    run({'r'});
    EXPECT_EQ(c->ctrl.pty, 0);
    expect_point(c->pt, 0, 0, 0, 0);
    expect_point(c->world, 5, 5, 5, 5);
    EXPECT_EQ(screen_text::at(64, 22, 5), "(Rel)");
    run({'R'});
    EXPECT_EQ(c->ctrl.pty, 1);
    expect_point(c->pt, 4, 3, 2, 1);
    expect_point(c->world, 5, 5, 5, 5);
    EXPECT_EQ(screen_text::at(64, 22, 5), "(Abs)");
}

TEST_F(ManualTest, UnitsConvertEverythingAndComeBack) {
    c->software.time = 60;
    c->ctrl.frate = 1;  // 60 inch per minute shown
    c->ctrl.cs = 1;
    c->gcode.x_coord[1] = 2;
    c->gcode.tool_len[1] = 0.5f;
    c->gcode.tnum_max = 5;
    c->world = pos{3, -1, 0.5, 0, 0, 0, 0, 0};
    c->pt = pos{1, -1, 0.5, 0, 0, 0, 0, 0};
    const hard_setup hardware = c->hardware;
    // u multiplies by 25.4. Rate 1 at time 60 shows 1524, machine X 3 becomes 76.2, point X 1
    // becomes 25.4, offset 2 becomes 50.8, tool length 0.5 becomes 12.7 and the 0.01 step becomes
    // 0.254.
    run({'u'});
    EXPECT_EQ(c->software.units, 2);
    EXPECT_EQ(screen_text::at(31, 16, 8), " 1524.00");
    EXPECT_EQ(screen_text::at(65, 23, 4), "(MM)");
    expect_point(c->world, 76.2, -25.4, 12.7, 0, 1e-9);
    expect_point(c->pt, 25.4, -25.4, 12.7, 0, 1e-5);
    EXPECT_NEAR(c->gcode.x_coord[1], 50.8, 1e-4);
    EXPECT_NEAR(c->gcode.tool_len[1], 12.7, 1e-5);
    EXPECT_NEAR(c->hardware.x_per_step, 0.254, 1e-6);

    // the machine is the same: 2.54 mm is ten steps of 0.01 inch
    c->ctrl.jog_type = 2;
    c->ctrl.jog_inc = 2.54f;
    run({key_right});
    EXPECT_EQ(sim->net_steps(0), 10);
    EXPECT_NEAR(c->world.x_pos, 76.2 + 2.54, 1e-5);

    // Left undoes the jog, so returning to inches should restore the starting values within float
    // rounding.
    run({key_left});
    run({'U'});
    EXPECT_EQ(c->software.units, 1);
    EXPECT_EQ(screen_text::at(65, 23, 4), "(IN)");
    EXPECT_NEAR(c->ctrl.frate, 1, 1e-6);
    expect_point(c->world, 3, -1, 0.5, 0, 1e-6);
    EXPECT_NEAR(c->gcode.x_coord[1], 2, 1e-6);
    EXPECT_NEAR(c->hardware.x_per_step, hardware.x_per_step, 1e-8);
    EXPECT_NEAR(c->hardware.vel_x, hardware.vel_x, 1e-5);
}

TEST_F(ManualTest, ContourAndFollowModes) {
    // v switches contour mode on and V switches it off; from the value 5, v gives 1.
    run({'v'});
    EXPECT_EQ(screen_text::at(44, 20, 5), "(ON) ");
    run({'V'});
    EXPECT_EQ(screen_text::at(44, 20, 5), "(OFF)");
    c->ctrl.cvv = 5;
    run({'v'});
    EXPECT_EQ(c->ctrl.cvv, 1);

    // Without the auxiliary axis, w leaves a_follow at 0 and shows N/A. With the axis on, four
    // presses show Follow X, Follow Y, Follow Z and Independent, ending at 0; an unknown 9 is left
    // as it is.
    run({'w'});
    EXPECT_EQ(c->software.a_follow, 0) << "no auxiliary axis";
    EXPECT_EQ(screen_text::at(60, 24, 14), "W(N/A)        ");
    c->software.a_status = 1;
    const char* const shown[] = {"W(Follow X)   ", "W(Follow Y)   ", "W(Follow Z)   ", "W(Independent)"};
    for (const char* text : shown) {
        run({'W'});
        EXPECT_EQ(screen_text::at(60, 24, 14), text);
    }
    EXPECT_EQ(c->software.a_follow, 0);
    c->software.a_follow = 9;
    run({'w'});
    EXPECT_EQ(c->software.a_follow, 9);
}

}  // namespace
