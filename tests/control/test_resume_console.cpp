// The console's side of resuming a stopped program, on the screen buffer
// and the simulated machine in virtual time: what the confirmation tells
// before anything moves, what program control does to the motion a stop
// left unfinished, and how the main loop takes a run that stopped at a line
// it cannot run.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "program_console_fixture.h"

namespace {

using ResumeConsoleTest = ProgramConsoleTest;

// A resume that switches outputs on again says which, on the bottom row of
// the confirmation box (below its frame), before any motion.
TEST_F(ResumeConsoleTest, TheConfirmationNamesTheOutputsThatGoOnAgain) {
    struct resume_case {
        const char* what;
        const char* program;
        bool estop;           // stopped by the E-stop, else by P
        int switched_off;     // output the operator switches off before resuming (F5..F8), 0 = none
        int resume_key;
        const char* question;
        const char* bottom_row;  // the box's bottom row, 38 cells
    };
    const resume_case cases[] = {
        {"E-stop with outputs 1 and 3 on", "G90 G1 F0.5\nM3\nM8\nX4\nY1\nM30\n", true, 0, 'e',
         "          Run Program?", "      Outputs On Again: SPN FLD       "},
        {"P, then output 1 switched off", "G90 G1 F0.5\nM3\nX4\nY1\nM30\n", false, 1, key_alt_e,
         "      Line By Line Execute?", "        Outputs On Again: SPN         "},
        {"P with the outputs left on", "G90 G1 F0.5\nM3\nX4\nY1\nM30\n", false, 0, 'e', "          Run Program?",
         "                                      "},
    };
    for (const resume_case& r : cases) {
        SCOPED_TRACE(r.what);
        SetUp();
        std::strcpy(c->software.io1_label, "SPN");
        std::strcpy(c->software.io3_label, "FLD");
        c->software.e_stop = 1;
        load(r.program);
        if (r.estop) {
            clock->after(ticks_in(2), [this] { sim->set_estop(true); });
            run({'e', key_enter, 'q'});  // 'q' closes the emergency-stop box
            sim->set_estop(false);
        } else {
            pause_in(2);
            run({'e', key_enter});
            ASSERT_EQ(c->ctrl.M00, 1);
        }
        if (r.switched_off) run({key_f5 + r.switched_off - 1});
        const double stopped_x = motor(0), stopped_y = motor(1);

        type({r.resume_key});
        EXPECT_TRUE(answer_when_shown([this] { main_loop_command(c.get()); },
                                      {in_dialog(4, 3, r.question), in_dialog(1, 6, r.bottom_row)}, {key_esc}));
        EXPECT_EQ(motor(0), stopped_x) << "declined: nothing moved";
        EXPECT_EQ(motor(1), stopped_y) << "declined: nothing moved";
        TearDown();
    }
}

// Skip forward, skip back and rewind move the program elsewhere: a later E
// must not finish the arc the pause interrupted. In relative positioning
// every outcome shows in where X ends: the arc runs from X 0 to X 4.
TEST_F(ResumeConsoleTest, ProgramControlForgetsTheInterruptedMotion) {
    struct control_case {
        const char* what;
        int key;               // in the program-control box
        double x_after_pause;  // travel of the resumed run from the stop point: the arc again, or nothing
    };
    const control_case cases[] = {
        {"skip forward", key_down, 0},
        {"skip back", key_up, 4},
        {"rewind", 'r', 4},
    };
    for (const control_case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        load("G91 G1 F1\nG2 X4 Y0 I2 J0\nG1 Y1\nM30\n");
        pause_in(2);
        run({'e', key_enter});
        ASSERT_EQ(c->ctrl.M00, 1);
        const double stopped_x = motor(0);
        ASSERT_GT(stopped_x, 0.1) << "stopped inside the arc";
        ASSERT_LT(stopped_x, 3.9) << "stopped inside the arc";

        run({'p', k.key, key_esc});
        run({'e', key_enter});
        EXPECT_NEAR(motor(0), stopped_x + k.x_after_pause, 0.015);
        TearDown();
    }
}

// A stop in the middle of a line's move (an E-stop, or the pause key in an
// arc) leaves that line the current one in the listing, since its rest is
// still owed; E finishes it and reads on, and a skip forward past it says
// that its rest will not be cut. In relative positioning every outcome
// shows in where the motors end, from the stop point.
TEST_F(ResumeConsoleTest, AStopInMidMoveKeepsTheLineCurrentUntilItsRestIsCut) {
    struct stop_case {
        const char* what;
        bool estop;              // stopped by the E-stop, else by P
        std::vector<int> after;  // keys between the stop and E
        const char* message;     // the message line after those keys
        bool rest_cut;           // the arc was finished: the program ends at (0, 1)
        double dx, dy;           // else where it ends from the stop point
    };
    const stop_case cases[] = {
        {"E-stop, then E", true, {}, nullptr, true, 0, 0},
        {"pause, then E", false, {}, nullptr, true, 0, 0},
        {"E-stop, skip forward", true, {'p', key_down, key_esc}, "Skipped, Rest Of Line Not Cut", false, -2, 1},
        {"pause, skip forward twice", false, {'p', key_down, key_down, key_esc}, "Skipped Forward", false, -2, 0},
        {"pause, skip back: the arc again", false, {'p', key_up, key_esc}, "Skipped Back", false, 0, 1},
    };
    // under the look-ahead the arc runs while the line after it is read
    for (const char* first_line : {"G91 G1 F0.5", "G91 G64 G1 F0.5"}) {
        for (const stop_case& k : cases) {
            SCOPED_TRACE(std::string(first_line) + ": " + k.what);
            SetUp();
            // the keys and the button come at given ticks: every tick must be taken
            clock->take_every_tick(true);
            c->software.e_stop = 1;
            load(std::string(first_line) + "\nG2 X2 Y0 I1 J0\nG1 Y1\nG1 X-2\nM30\n");
            if (k.estop) {
                clock->after(ticks_in(2.2), [this] { sim->set_estop(true); });
                run({'e', key_enter, 'q'});
                sim->set_estop(false);
            } else {
                pause_in(2.2);
                run({'e', key_enter});
                ASSERT_EQ(c->ctrl.M00, 1);
            }
            const double stopped_x = motor(0), stopped_y = motor(1);
            ASSERT_GT(stopped_y, 0.3) << "stopped inside the arc";
            EXPECT_EQ(screen_text::at(43, 10, 14), "G2 X2 Y0 I1 J0") << "the interrupted line is the current one";
            EXPECT_EQ(screen_text::at(43, 9, 11), std::string(first_line).substr(0, 11)) << "the line before it above";

            if (!k.after.empty()) {
                for (int key : k.after) keys::push_console_key(key);
                main_loop_command(c.get());
                EXPECT_EQ(message_line(), k.message);
            }
            run({'e', key_enter});
            EXPECT_NEAR(motor(0), k.rest_cut ? 0 : stopped_x + k.dx, 0.011);
            EXPECT_NEAR(motor(1), k.rest_cut ? 1 : stopped_y + k.dy, 0.011);
            EXPECT_EQ(screen_text::at(43, 10, 11), std::string(first_line).substr(0, 11)) << "listed from the top";
            TearDown();
        }
    }
}

// A line the program cannot run (a feed move without a feed rate, a move
// beyond the machine) stops the run there: no limit dialog, no E-stop box,
// the runner's message stays on the message line, and the program waits
// to be resumed.
TEST_F(ResumeConsoleTest, ARunStoppedAtALineItCannotRunWaitsWithItsMessage) {
    struct stop_case {
        const char* what;
        const char* program;
        double x, y;  // where the machine stands once stopped
    };
    const stop_case cases[] = {
        {"no feed rate", "G90 G1 X1\nG1 Y1\nM30\n", 0, 0},
        {"a move beyond the machine", "G90 G1 X1 F2\nG1 Y-1e200\nG1 Y1\nM30\n", 1, 0},
    };
    for (const stop_case& s : cases) {
        SCOPED_TRACE(s.what);
        SetUp();
        load(s.program);
        // a key after the pass: a dialog of the pass would take it
        type({'e', key_enter, 'j'});
        main_loop_command(c.get());
        EXPECT_TRUE(keys::key_waiting()) << "a dialog waited for a key";
        keys::clear_console_keys();
        EXPECT_EQ(c->ctrl.M00, 1) << "the program waits to be resumed";
        EXPECT_NEAR(motor(0), s.x, 0.005);
        EXPECT_NEAR(motor(1), s.y, 0.005);
        const std::string shown = message_line();
        EXPECT_FALSE(shown.empty());
        EXPECT_NE(shown, "Program Start");
        EXPECT_NE(shown, "Program In Progress.");
        EXPECT_EQ(screen_text::at(dialog_left, dialog_top + 2, 38).find("All Processes Aborted"), std::string::npos);
        TearDown();
    }
}

// After the stop for a missing feed rate the operator gives one and E
// cuts the program to its end.
TEST_F(ResumeConsoleTest, AFeedRateGivenAfterTheStopLetsTheProgramResume) {
    load("G90 G1 X1\nG1 Y1\nM30\n");
    run({'e', key_enter});
    ASSERT_EQ(c->ctrl.M00, 1);
    type({'f'});
    type_text("2");
    run({key_enter});
    run({'e', key_enter});
    EXPECT_NEAR(motor(0), 1, 0.005);
    EXPECT_NEAR(motor(1), 1, 0.005);
    EXPECT_EQ(message_line(), "Program Start");
}

}  // namespace
