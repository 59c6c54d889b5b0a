// The manual commands in the real program, in a real terminal, on the
// simulated machine in real time: what the readouts show, and what the
// simulated machine's pins did (its --trace file).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include "../support/temp_folder.h"
#include "pin_trace.h"
#include "setup/setup.h"
#include "pin_trace.h"
#include "tmux_session.h"

namespace {

constexpr const char* ready_message = "Alt-(F,S,O,H) or F1 For Help.";

class ManualE2E : public ::testing::Test {
protected:
    std::string path(const char* name) const { return home.path() + "/" + name; }
    std::string arguments() const { return "--home " + home.path() + " --trace " + path("pins.vcd"); }

    // A SETUP.INI with the limit switches and the E-stop input on, and
    // speeds that cross the simulated travel in a few seconds.
    void write_fast_setup_with_switches() {
        hard_setup h;
        soft_setup s;
        define_data(&h, &s);
        h.accel_x = h.accel_y = h.accel_z = 1000;
        h.vel_x = h.vel_y = h.h_spd_x = h.h_spd_y = 40;
        h.vel_z = h.h_spd_z = 20;
        s.limit = 1;
        s.e_stop = 1;
        std::strcpy(s.password, "tamarind");
        ASSERT_TRUE(save_setup(&h, &s, "SETUP.INI"));
    }

    // Sends `keys` and waits until the screen shows `text`.
    static void step(const TmuxSession& t, const std::string& keys, const std::string& text) {
        t.keys(keys);
        ASSERT_TRUE(t.shows(text)) << "after " << keys << ":\n" << t.screen();
    }
    static void leave(const TmuxSession& t) {
        step(t, "Escape", "Are You Sure You Want To Exit?");
        t.keys("Enter");
        ASSERT_EQ(t.exit_status(), 0);
    }
    static std::string readout(const TmuxSession& t, int row) { return position_readout(t, row); }

    TempFolder home;  // current folder too, so that SETUP.INI lands there
};

TEST_F(ManualE2E, IncrementJogMovesTheMachineAndItsReadout) {
    TmuxSession t(QUILLON_BINARY, arguments());
    ASSERT_TRUE(t.shows(ready_message));
    step(t, "j", "Jog(Slow)");
    step(t, "j", "Jog(Inc)");
    step(t, "i", "Enter New Jog Increment:");
    step(t, "0.25 Enter", "Inc(0.25000)");
    step(t, "Right", "X  0000.2500");
    step(t, "Right", "X  0000.5000");
    step(t, "PgDn", "Z -0000.2500");
    leave(t);
    PinTrace pins(path("pins.vcd"));
    EXPECT_EQ(pins.net_steps("X_STEP_pin2", "X_DIR_pin6"), 50);
    EXPECT_NEAR(pins.net_steps("Z_STEP_pin4", "Z_DIR_pin8"), -0.25 / 0.006, 0.5);
}

// Home All drives every axis onto its switch and makes the point just off
// it zero; a move below zero then runs into the switch, and the limit
// dialog lets the operator jog off it again.
TEST_F(ManualE2E, HomeAllFindsTheSwitchesAndZeroesTheAxes) {
    write_fast_setup_with_switches();
    TmuxSession t(QUILLON_BINARY, arguments());
    ASSERT_TRUE(t.shows(ready_message));
    step(t, "z", "<Enter> To Zero All");
    step(t, "x 5 Enter", "X  0005.0000");
    t.keys("Escape");
    ASSERT_TRUE(t.hides("<Enter> To Zero All"));

    step(t, "Home", "<Enter> To Home All");
    t.keys("Enter");
    // judged by where homing leaves the machine, not by the move help it
    // shows meanwhile, which a quick homing may take away before a look
    const bool homed = TmuxSession::eventually(
        [&] {
            const std::string screen = t.screen();
            return screen.find("<Enter> To Home All") == std::string::npos &&
                   screen.find("Move Control") == std::string::npos && readout(t, 7) == " 0000.0000" &&
                   readout(t, 9) == " 0000.0000" && readout(t, 11) == " 0000.0000";
        },
        30);
    ASSERT_TRUE(homed) << t.screen();

    step(t, "f", "Enter New Feed Rate:");
    step(t, "1 Enter", "FR 0001.00");
    step(t, "m", "<Enter> To Move");
    step(t, "x", "Enter New 'X' Value:");
    step(t, "-- -1 Enter", "<X> -> -1.00000");
    step(t, "Enter", "<<X Axis Limit Override>>");
    EXPECT_NE(t.screen().find("Use Jog Keys To Clear Limits"), std::string::npos);
    const double stopped = std::stod(readout(t, 7));
    EXPECT_LT(stopped, -0.01);
    EXPECT_GT(stopped, -0.1) << "the switch is where homing found it";
    t.keys("Right");
    ASSERT_TRUE(t.hides("<<X Axis Limit Override>>")) << t.screen();
    EXPECT_GT(std::stod(readout(t, 7)), stopped);
    leave(t);
}

TEST_F(ManualE2E, EmergencyStopDuringAMoveShowsTheBoxAndSwitchesTheOutputsOff) {
    write_fast_setup_with_switches();
    TmuxSession t(QUILLON_BINARY, arguments());
    ASSERT_TRUE(t.shows(ready_message));
    step(t, "F5", "IO1(ON)");
    step(t, "F6", "IO2(ON)");
    step(t, "f", "Enter New Feed Rate:");
    step(t, "2 Enter", "FR 0002.00");
    step(t, "m", "<Enter> To Move");
    step(t, "x 10 Enter", "<X> ->  10.0000");
    step(t, "Enter", "Machine Move In Progress.");
    t.keys("C-e");  // the simulated E-stop button
    ASSERT_TRUE(t.shows("<<Emergeny Stop>>")) << t.screen();
    EXPECT_NE(t.screen().find("All Processes Aborted"), std::string::npos);
    step(t, "q", "IO1(OFF)");
    EXPECT_NE(t.screen().find("IO2(OFF)"), std::string::npos);
    const double stopped = std::stod(readout(t, 7));
    EXPECT_GT(stopped, 0);
    EXPECT_LT(stopped, 10);

    // still pressed: an output is not switched on again
    step(t, "F7", "<<Emergeny Stop>>");
    t.keys("q");
    ASSERT_TRUE(t.hides("<<Emergeny Stop>>"));
    EXPECT_NE(t.screen().find("IO3(OFF)"), std::string::npos);
    t.keys("C-e");
    step(t, "F7", "IO3(ON)");
    leave(t);

    PinTrace pins(path("pins.vcd"));
    const std::int64_t pressed = pins.first("ESTOP_pin11", true);
    ASSERT_GT(pressed, 0);
    EXPECT_GE(pins.first("OUT1_pin1", false, pressed), pressed);
    EXPECT_GE(pins.first("OUT2_pin14", false, pressed), pressed);
    EXPECT_EQ(pins.first("OUT3_pin16", true), pins.first("OUT3_pin16", true, pins.first("ESTOP_pin11", false, pressed)))
        << "output 3 came on only after the release";
    EXPECT_FALSE(pins.last_level("OUT1_pin1"));
}

TEST_F(ManualE2E, TypedMoveInMillimetresLandsWhereTyped) {
    TmuxSession t(QUILLON_BINARY, arguments());
    ASSERT_TRUE(t.shows(ready_message));
    step(t, "u", "Units(MM)");
    step(t, "f", "Enter New Feed Rate:");
    step(t, "50 Enter", "FR 0050.00");
    step(t, "m", "<Enter> To Move");
    step(t, "x 25.4 Enter", "<X> ->  25.4000");
    step(t, "y", "Enter New 'Y' Value:");
    step(t, "-- -12.7 Enter", "<Y> -> -12.7000");
    t.keys("Enter");
    // the move's own messages stand only while it runs, and a loaded machine
    // may never draw them: wait for what lasts, the readouts at the target
    // and the move's key help put away
    ASSERT_TRUE(TmuxSession::eventually(
        [&] { return readout(t, 7) == " 0025.4000" && readout(t, 9) == "-0012.7000" && !t.shows("Move Control", 0); },
        30))
        << t.screen();
    leave(t);
    PinTrace pins(path("pins.vcd"));
    EXPECT_EQ(pins.net_steps("X_STEP_pin2", "X_DIR_pin6"), 100) << "one inch of 0.01 inch steps";
    EXPECT_EQ(pins.net_steps("Y_STEP_pin3", "Y_DIR_pin7"), -50);
}

// A settings file that start-up refuses is named with its line, kept beside
// under a name that says so, and no longer lost at the exit.
TEST_F(ManualE2E, RefusedSettingsFileIsToldAndKept) {
    hard_setup h;
    soft_setup s;
    define_data(&h, &s);
    std::strcpy(s.password, "secret1");
    h.accel_x = 123;
    ASSERT_TRUE(save_setup(&h, &s, "SETUP.INI"));
    std::string text = TempFolder::read("SETUP.INI");
    std::string hand_edited = text.replace(text.find("1.230000e+02"), 12, "1.23o");  // line 38
    TempFolder::write("SETUP.INI", hand_edited);

    TmuxSession t(QUILLON_BINARY, arguments());
    ASSERT_TRUE(t.shows("<<Settings File Refused>>")) << t.screen();
    EXPECT_NE(t.screen().find("SETUP.INI Is Not Used:"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("Line 38 Is Not Valid"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("Kept As SETUP.INI.refused"), std::string::npos) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.shows(ready_message));
    leave(t);
    EXPECT_EQ(TempFolder::read("SETUP.INI.refused"), hand_edited);
    EXPECT_FALSE(std::filesystem::exists("SETUP.INI.refused.1"));
}

// What a save killed before its rename leaves behind may hold the password:
// the next start removes it.
TEST_F(ManualE2E, StartUpRemovesTemporariesOfInterruptedSaves) {
    std::filesystem::create_directories("CONFIG");
    for (const char* name : {".SETUP.INI.Ab12Cd", ".GCODE.INI.zz99zz", "CONFIG/.MILL.CFG.q1w2e3"})
        TempFolder::write(name, "secret1\n");
    TempFolder::write(".notes.txt.Ab12Cd", "mine\n");
    TmuxSession t(QUILLON_BINARY, arguments());
    ASSERT_TRUE(t.shows(ready_message));
    leave(t);
    for (const char* name : {".SETUP.INI.Ab12Cd", ".GCODE.INI.zz99zz", "CONFIG/.MILL.CFG.q1w2e3"})
        EXPECT_FALSE(std::filesystem::exists(name)) << name;
    EXPECT_TRUE(std::filesystem::exists(".notes.txt.Ab12Cd"));
}

}  // namespace
