// The five settings screens on the menu's copies: what each line shows, how
// each kind of setting steps or takes an entry, the conversions into the
// stored units, and the speed limits enforced afterwards.
#include <cmath>
#include <vector>

#include "setup_screen_fixture.h"

namespace {

// line_at reads 34 cells from this column, the width of every settings line the tests expect.
constexpr int line_x = 24;  // panel column 4

// Keys that move the highlight `n` lines down.
std::vector<int> downs(int n) { return std::vector<int>(n, key_down); }

// Every helper works on the fixture's records r, through r.h and r.s, so a test sees what the
// previous screen stored; the looping tests reset r to Records() themselves.
class SettingsScreenTest : public SetupScreenTest {
protected:
    // Runs a screen with the keys typed ahead; returns what it returned.
    int run_screen(int (*screen)(hard_setup*, soft_setup*), const std::vector<int>& codes) {
        // -1 stays only if the screen never returned, so it cannot be mistaken for a screen's 0 or
        // 1.
        int result = -1;
        // All keys are queued before the screen starts, so it reads them in order as if typed
        // ahead.
        for (int k : codes) keys::push_console_key(k);
        // The lambda captures result by reference, so finish() must come before result is read.
        start([&] { result = screen(&r.h, &r.s); });
        finish();
        // A key left over means the screen closed before reading the whole sequence, for example
        // on an Esc earlier than the test meant.
        EXPECT_FALSE(keys::key_waiting()) << "keys left over";
        return result;
    }
    // Line `line` chosen, a number typed into its entry, then Esc.
    static std::vector<int> entry(int line, const char* number) {
        std::vector<int> codes = downs(line);
        codes.push_back(key_enter);
        // Each character is queued as its own character code.
        for (const char* p = number; *p; ++p) codes.push_back(*p);
        codes.push_back(key_enter);
        return codes;
    }
    // codes is taken by value, so the caller's vector is left as it was and can be extended again.
    static std::vector<int> then(std::vector<int> codes, std::initializer_list<int> more) {
        codes.insert(codes.end(), more);
        return codes;
    }
    // Starts a screen and waits for a box text; the keys after it close the screen.
    void expect_box(int (*screen)(hard_setup*, soft_setup*), const std::vector<int>& codes, int column, int row,
                    const std::string& text, std::initializer_list<int> after) {
        // The keys stop at the box, so the screen stays open while shows() waits for it; only then
        // does type(after) answer the box and close the screen.
        for (int k : codes) keys::push_console_key(k);
        start([&] { screen(&r.h, &r.s); });
        // On failure the whole row is streamed, which shows where the box text stands instead.
        EXPECT_TRUE(shows(column, row, text)) << screen_text::row(row);
        type(after);
        finish();
    }
    static std::string line_at(int row) { return screen_text::at(line_x, row, 34); }
};

// The box text is placed relative to the dialog corner the fixture defines.
constexpr int warning_x = dialog_left + 3, warning_row = dialog_top + 2;
const std::string speed_warning_text = "Speed or Speeds Exceed Max Value";
// The leading spaces are part of the text, because shows() compares the cells exactly from
// warning_x.
const std::string refusal_text = "  Too Small To Move The Machine";

// ---- bit screen ----

TEST_F(SettingsScreenTest, BitLinesStepThroughTheirStates) {
    // Exactly one of soft_field and hard_field is set in each case; the check below reads the soft
    // one when it is not null.
    struct step_case {
        int line, steps;
        const char* text;  // shown afterwards
        int soft_setup::*soft_field;
        int hard_setup::*hard_field;
        int value;
    };
    // Screen lines count from 0 and show at row 3 + line. Each case starts from factory values, so
    // E-Stop goes E-STOP (1), HOLD LINE (2) and OFF (0) after one, two and three presses, and four
    // presses bring the follow mode back to INDEPENDENT (0).
    const step_case cases[] = {
        {0, 1, "<X> Positive Direction         LOW", nullptr, &hard_setup::x_pdir, 0},
        {0, 2, "<X> Positive Direction        HIGH", nullptr, &hard_setup::x_pdir, 1},
        {4, 1, "Auxiliary Axis          FOLLOW <X>", &soft_setup::a_follow, nullptr, 1},
        {4, 4, "Auxiliary Axis         INDEPENDENT", &soft_setup::a_follow, nullptr, 0},
        {6, 1, "Limit Switches                  ON", &soft_setup::limit, nullptr, 1},
        {11, 1, "E-Stop/Hold Line            E-STOP", &soft_setup::e_stop, nullptr, 1},
        {11, 2, "E-Stop/Hold Line         HOLD LINE", &soft_setup::e_stop, nullptr, 2},
        {11, 3, "E-Stop/Hold Line               OFF", &soft_setup::e_stop, nullptr, 0},
        {12, 1, "E-Stop/Hold Line Activate      LOW", nullptr, &hard_setup::e_trip, 0},
        {16, 1, "<4th IO> Enable                LOW", nullptr, &hard_setup::io4_on, 0},
        {17, 1, "Step Bit Transition    HIGH TO LOW", nullptr, &hard_setup::act_step, 0},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.text);
        // Reset so that the presses of each case count from the factory state.
        r = Records();
        std::vector<int> codes = downs(c.line);
        codes.insert(codes.end(), c.steps, key_enter);
        codes.push_back(key_esc);
        // A screen returns 1 once any line was stepped.
        EXPECT_EQ(run_screen(bits, codes), 1);
        EXPECT_EQ(line_at(3 + c.line), c.text);
        EXPECT_EQ(c.soft_field ? r.s.*c.soft_field : r.h.*c.hard_field, c.value);
    }
}

// The step pulse is typed in microseconds and must fit the tick: at most
// half of its period, 50 us at 0.0001 s.
TEST_F(SettingsScreenTest, StepPulseIsTypedAndMustFitTheTick) {
    // Run only to draw the factory line; its result is not checked.
    run_screen(bits, {key_esc});
    EXPECT_EQ(line_at(21), "Step Pulse Length           5.0 US");
    EXPECT_EQ(run_screen(bits, then(entry(18, "10"), {key_esc})), 1);
    EXPECT_EQ(r.h.step_pulse, 10);
    EXPECT_EQ(line_at(21), "Step Pulse Length          10.0 US");
    // A 0.0001 s tick is 100 us, so 60 us is more than half of it; Enter answers the box and Esc
    // closes the screen.
    expect_box(bits, entry(18, "60"), warning_x, warning_row, " Pulse Too Long For The Tick", {key_enter, key_esc});
    EXPECT_EQ(r.h.step_pulse, 10) << "refused";
    // The limit is inclusive: exactly 50 us is kept.
    EXPECT_EQ(run_screen(bits, then(entry(18, "50"), {key_esc})), 1);
    EXPECT_EQ(r.h.step_pulse, 50) << "half of the tick";
}

TEST_F(SettingsScreenTest, TheAuxiliaryAxisSwitchesItsReadoutsWithIt) {
    // Three downs reach the auxiliary axis line.
    run_screen(bits, {key_down, key_down, key_down, key_enter, key_esc});
    EXPECT_EQ(line_at(6), "Auxiliary Axis                  ON");
    // The sum checks that the three readout flags follow the axis together: 3 after it is switched
    // on, 0 after it is switched off.
    EXPECT_EQ(r.s.a_status + r.s.display_a + r.s.display_as, 3);
    run_screen(bits, {key_down, key_down, key_down, key_enter, key_esc});
    EXPECT_EQ(r.s.a_status + r.s.display_a + r.s.display_as, 0);
}

TEST_F(SettingsScreenTest, BitScreenWithoutAStepReturnsZero) {
    // 7 is none of the follow states the bit screen steps through.
    r.s.a_follow = 7;  // only a hand-edited file holds one
    const Records before = r;
    // Up, F1, Esc, down, 'x' and the final Esc step nothing, so the screen returns 0 and the
    // records keep every byte.
    EXPECT_EQ(run_screen(bits, {key_up, key_f1, key_esc, key_down, 'x', key_esc}), 0);
    EXPECT_TRUE(same_bytes(r, before));
    // The step on the follow line still counts as a change, though the value stays 7.
    EXPECT_EQ(run_screen(bits, {key_down, key_down, key_down, key_down, key_enter, key_esc}), 1);
    EXPECT_EQ(r.s.a_follow, 7) << "an unknown follow mode is left alone";
}

// ---- home screen ----

TEST_F(SettingsScreenTest, HomeScreenShowsTheFactoryValues) {
    run_screen(home, {key_esc});
    const char* expected[] = {
        "<X> Home Direction        NEGATIVE", "<Y> Home Direction        NEGATIVE",
        "<Z> Home Direction        NEGATIVE", "<Aux> Home Direction      NEGATIVE",
        "<X> Home Speed (IN/SEC)    1.00000", "<Y> Home Speed (IN/SEC)    1.00000",
        "<Z> Home Speed (IN/SEC)    0.50000", "<Aux> Home Speed (IN/SEC)  1.00000",
        "<X> Debounce Distance (IN) 0.02000", "<Y> Debounce Distance (IN) 0.02000",
        "<Z> Debounce Distance (IN) 0.02000", "<Aux>Debounce Distance(IN) 0.02000",
        "<X> Working Length (IN)    96.0000", "<Y> Working Length (IN)    48.0000",
        "<Z> Working Length (IN)    4.50000", "<Aux> Working Length (IN)  0.00000",
    };
    // The sixteen lines are drawn at rows 3 to 18.
    for (int line = 0; line < 16; ++line) EXPECT_EQ(line_at(3 + line), expected[line]);
    EXPECT_TRUE(shows(35, 1, "<Esc> To Exit", 0));
}

TEST_F(SettingsScreenTest, HomeEntriesAreStoredByTheirLinesRule) {
    // With time at 60, speeds are shown and typed per minute: 30 IN/MIN is stored as 30 / 60 = 0.5
    // in/s.
    r.s.time = 60;
    EXPECT_EQ(run_screen(home, then(entry(4, "30"), {key_esc})), 1);
    EXPECT_FLOAT_EQ(r.h.h_spd_x, 0.5f);
    EXPECT_EQ(line_at(7), "<X> Home Speed (IN/MIN)    30.0000");
    run_screen(home, then(entry(8, "0"), {key_esc}));
    EXPECT_EQ(r.h.debo_x, 0) << "a debounce distance of 0 is kept";
    run_screen(home, then(entry(12, "5000"), {key_esc}));
    EXPECT_EQ(r.h.len_x, 5000) << "no limit on a working length";
    run_screen(home, {key_enter, key_esc});
    EXPECT_EQ(r.s.home_x, 1);
    EXPECT_EQ(line_at(3), "<X> Home Direction        POSITIVE");
    // Esc inside the entry drops the typed '7', and the second Esc closes the screen; the result
    // is still 1.
    EXPECT_EQ(run_screen(home, {key_down, key_down, key_down, key_down, key_enter, '7', key_esc, key_esc}), 1)
        << "Esc in the entry still counts";
    EXPECT_FLOAT_EQ(r.h.h_spd_x, 0.5f);
}

TEST_F(SettingsScreenTest, HomeSpeedOfZeroIsRefusedAndOneAboveTheMaximumIsCut) {
    // Refused: the Y home speed keeps its factory value of 1.
    expect_box(home, entry(5, "0"), warning_x, warning_row, refusal_text, {key_enter, key_esc});
    EXPECT_EQ(r.h.h_spd_y, 1);
    // 5 in/s is above the Y maximum velocity, so the box is shown and the value is cut to 3.
    expect_box(home, entry(5, "5"), warning_x, warning_row, speed_warning_text, {key_enter, key_esc});
    EXPECT_EQ(r.h.h_spd_y, 3) << "cut to the maximum velocity";
}

TEST_F(SettingsScreenTest, HomeLinesOfARotaryAuxiliaryAxis) {
    // With a_units at 3 (DEG) and a_time at 60, the auxiliary home speed of 1 reads as 60 DEG/MIN.
    r.s.a_units = 3;
    r.s.a_time = 60;
    run_screen(home, {key_esc});
    EXPECT_EQ(line_at(10), "<Aux> Home Speed (DEG/MIN) 60.0000");
    EXPECT_EQ(line_at(14), "<Aux> Debounce Sector(DEG) 0.02000");
    EXPECT_EQ(line_at(18), "<Aux> Working Sector (DEG) 0.00000");
}

// ---- calibration screen ----

TEST_F(SettingsScreenTest, CalibrationShowsValuesAndStoppingDistances) {
    run_screen(calibration, {key_esc});
    EXPECT_TRUE(shows(35, 1, "<Esc> TO EXIT", 0));
    EXPECT_EQ(line_at(3), "<X> Backlash Value (IN)    0.00000");
    EXPECT_EQ(line_at(6), "<Aux>Backlash Distance(IN) 0.00000");
    // 100 steps per inch is the reciprocal of the stored step size of 0.01 in.
    EXPECT_EQ(line_at(7), "<X> Steps Per Inch         100.000");
    EXPECT_EQ(line_at(9), "<Z> Steps Per Inch         166.667");
    EXPECT_EQ(line_at(11), "<X> Max Velocity (IN/SEC)  3.00000");
    EXPECT_EQ(line_at(14), "<Aux> Max Velocity(IN/SEC) 3.00000");
    // Acceleration is stored in in/s² and shown in ft/s²: 100 / 12 = 8.33333.
    EXPECT_EQ(line_at(15), "<X> Max Accel (FT/SEC^2)   8.33333");
    // 0.04500 agrees with v² / (2a) = 3² / (2 · 100).
    EXPECT_EQ(line_at(21), "<X> Max Stop Distance (IN) 0.04500");
    // The low nibble of the attribute is the foreground colour; 14 is yellow.
    EXPECT_EQ(screen_text::attribute(line_x, 21) & 0x0F, 14) << "yellow";
    EXPECT_EQ(line_at(24), "<Aux>Max Stop Distance(IN) 0.04500");
}

TEST_F(SettingsScreenTest, StepsPerUnitAboveWhatTheTickAllowsCutsTheVelocity) {
    // 4000 steps per inch gives 0.00025 in per step, and one step per 0.0001 s tick limits the
    // speed to 2.5 in/s, below the factory 3; Space answers the box.
    expect_box(calibration, entry(4, "4000"), warning_x, warning_row, speed_warning_text, {key_space, key_esc});
    EXPECT_FLOAT_EQ(r.h.x_per_step, 0.00025f);
    EXPECT_FLOAT_EQ(r.h.vel_x, 2.5f) << "one step per tick: 0.00025 / 0.0001";
    EXPECT_EQ(line_at(11), "<X> Max Velocity (IN/SEC)  2.50000");
    // The start/stop speed is sqrt(accel · step) = sqrt(100 · 0.00025), about 0.158 in/s.
    EXPECT_FLOAT_EQ(r.h.min_vel_x, std::sqrt(100 * 0.00025f));
    EXPECT_FLOAT_EQ(r.s.sjog_x, r.h.min_vel_x) << "the slow jog follows the start/stop speed silently";
    // The fast jog is cut with the velocity, from 3 to 2.5.
    EXPECT_FLOAT_EQ(r.s.fjog_x, 2.5f);
}

TEST_F(SettingsScreenTest, CalibrationEntriesConvertIntoStoredUnits) {
    struct entry_case {
        const char* name;
        int units, a_units, time;
        int line;
        const char* typed;
        float hard_setup::*field;
        float stored;
        const char* shown;  // the line afterwards
    };
    // The stored values follow from the typed ones: 120 / 60 = 2 in/s, 2.5 m/s² = 2500 mm/s², 10
    // ft/s² = 120 in/s², degrees are kept as typed, and 500 steps per radian is 0.002 rad per
    // step.
    const entry_case cases[] = {
        {"backlash", 1, 1, 1, 1, "0.002", &hard_setup::back_y, 0.002f, "<Y> Backlash Value (IN)    0.00200"},
        {"backlash 0", 1, 1, 1, 1, "0", &hard_setup::back_y, 0, "<Y> Backlash Value (IN)    0.00000"},
        {"velocity per minute", 1, 1, 60, 8, "120", &hard_setup::vel_x, 2, "<X> Max Velocity (IN/MIN)  120.000"},
        {"millimetre acceleration", 2, 1, 1, 12, "2.5", &hard_setup::accel_x, 2500,
         "<X> Max Accel (M/SEC^2)    2.50000"},
        {"inch acceleration", 1, 1, 1, 13, "10", &hard_setup::accel_y, 120, "<Y> Max Accel (FT/SEC^2)   10.0000"},
        {"degree acceleration", 1, 3, 1, 15, "50", &hard_setup::accel_a, 50, "<Aux> Max Accel(DEG/SEC^2) 50.0000"},
        {"radian steps", 1, 4, 1, 7, "500", &hard_setup::a_per_step, 0.002f, "<Aux> Steps Per Radian     500.000"},
    };
    for (const entry_case& c : cases) {
        SCOPED_TRACE(c.name);
        r = Records();
        // The records are converted into the case's units before the screen runs, so stored values
        // start in those units.
        change_units(&r.h, &r.s, c.units, c.a_units);
        r.s.a_units = c.a_units;
        r.s.time = c.time;
        EXPECT_EQ(run_screen(calibration, then(entry(c.line, c.typed), {key_esc})), 1);
        EXPECT_FLOAT_EQ(r.h.*c.field, c.stored);
        EXPECT_EQ(line_at(3 + c.line), c.shown);
    }
}

// Steps, velocities and accelerations that would stall the machine are
// refused with a box; the value stays.
TEST_F(SettingsScreenTest, CalibrationRefusesValuesThatWouldStallMotion) {
    for (int line : {4, 8, 12, 15}) {
        SCOPED_TRACE(line);
        r = Records();
        // Taken after the reset, so the comparison is against factory values.
        const Records before = r;
        expect_box(calibration, entry(line, "0"), warning_x, warning_row, refusal_text, {key_enter, key_esc});
        EXPECT_TRUE(same_bytes(r, before));
    }
    const Records before = r;
    EXPECT_EQ(run_screen(calibration, {key_enter, key_esc, key_esc}), 1) << "Esc in the entry still counts";
    EXPECT_EQ(run_screen(calibration, {key_enter, key_enter, key_esc}), 1) << "an empty entry changes nothing";
    EXPECT_TRUE(same_bytes(r, before));
}

// ---- unit, label, jog and feed-rate screen ----

TEST_F(SettingsScreenTest, UnitsOfMeasureConvertEveryLinearValue) {
    EXPECT_EQ(run_screen(label, {key_down, key_down, key_enter, key_esc}), 1);
    EXPECT_EQ(r.s.units, 2);
    EXPECT_FLOAT_EQ(r.s.fjog_x, 3 * 25.4f);
    EXPECT_FLOAT_EQ(r.h.x_per_step, 0.01f * 25.4f);
    EXPECT_FLOAT_EQ(r.h.len_y, 48 * 25.4f);
    EXPECT_FLOAT_EQ(r.h.vel_a, 3) << "the auxiliary axis keeps its unit";
    EXPECT_EQ(line_at(5), "Units of Measure                MM");
    EXPECT_EQ(line_at(13), "<X> Fast Jog (MM/SEC)      76.2000");
    // 2.54 mm/s is a 0.1 in/s increment converted.
    EXPECT_EQ(line_at(21), "F/R Speed Incr (MM/SEC)    2.54000");
    // Toggling back divides by 25.4; the float round trip is not exact, so the checks that follow
    // allow a tolerance.
    run_screen(label, {key_down, key_down, key_enter, key_esc});
    EXPECT_EQ(r.s.units, 1);
    EXPECT_NEAR(r.s.fjog_x, 3, 1e-5);
    EXPECT_NEAR(r.h.x_per_step, 0.01, 1e-8);
}

TEST_F(SettingsScreenTest, JogEntriesPerMinuteAreStoredPerSecondAndCut) {
    // With time at 60, 90 IN/MIN is stored as 1.5 in/s.
    r.s.time = 60;
    EXPECT_EQ(run_screen(label, then(entry(10, "90"), {key_esc})), 1);
    EXPECT_FLOAT_EQ(r.s.fjog_x, 1.5f);
    EXPECT_EQ(line_at(13), "<X> Fast Jog (IN/MIN)      90.0000");
    // 1 in/s is 60 IN/MIN, so 90 IN/MIN is cut to it.
    r.h.vel_x = 1;
    expect_box(label, entry(10, "90"), warning_x, warning_row, speed_warning_text, {key_enter, key_esc});
    EXPECT_FLOAT_EQ(r.s.fjog_x, 1);
    EXPECT_EQ(line_at(13), "<X> Fast Jog (IN/MIN)      60.0000");
    expect_box(label, entry(14, "600"), warning_x, warning_row, speed_warning_text, {key_enter, key_esc});
    EXPECT_FLOAT_EQ(r.s.sjog_x, r.h.min_vel_x) << "a slow jog is cut to the start/stop speed";
}

TEST_F(SettingsScreenTest, AuxiliaryLetterCarriesItsUnitWithoutConverting) {
    struct letter_case {
        char letter;
        int a_units;
        const char* units_text;
    };
    // Presses from the factory letter go A, C, W and back to A; A and C carry DEG (3) and W
    // carries IN (1).
    const letter_case cycle[] = {{'A', 3, "<Aux> Units of Measure         DEG"},
                                 {'C', 3, "<Aux> Units of Measure         DEG"},
                                 {'W', 1, "<Aux> Units of Measure          IN"},
                                 {'A', 3, "<Aux> Units of Measure         DEG"}};
    // codes gains one Enter per case and r is reset each time, so case n counts n presses from
    // factory values.
    std::vector<int> codes = downs(3);
    for (const letter_case& c : cycle) {
        codes.push_back(key_enter);
        run_screen(label, then(codes, {key_esc}));
        EXPECT_EQ(r.s.a_label, c.letter);
        EXPECT_EQ(r.s.a_units, c.a_units);
        EXPECT_EQ(line_at(6), "<Aux> Label                    '" + std::string(1, c.letter) + "'");
        EXPECT_EQ(line_at(7), c.units_text);
        EXPECT_FLOAT_EQ(r.h.vel_a, 3) << "nothing converted";
        r = Records();
    }
    // within one visit the unit each kind last had comes back
    run_screen(label, {key_down, key_down, key_down, key_enter, key_down, key_enter, key_up, key_enter, key_enter,
                       key_enter, key_esc});
    EXPECT_EQ(r.s.a_label, 'A');
    EXPECT_EQ(r.s.a_units, 4) << "radian, as the axis was last rotary";
}

TEST_F(SettingsScreenTest, AuxiliaryUnitsConvertTheAuxiliaryValues) {
    run_screen(label, {key_down, key_down, key_down, key_down, key_enter, key_esc});
    EXPECT_EQ(r.s.a_units, 2);
    EXPECT_FLOAT_EQ(r.h.vel_a, 3 * 25.4f);
    EXPECT_FLOAT_EQ(r.s.fjog_x, 3) << "X, Y, Z keep theirs";
    EXPECT_EQ(line_at(22), "F/S <A> SPEED INC (MM/SEC) 2.54000");
    // r is not reset, so vel_a still holds 76.2 while a_units is set by hand to 3; the step from
    // degrees to radians divides it by 57.29578, giving about 1.33.
    r.s.a_units = 3;
    run_screen(label, {key_down, key_down, key_down, key_down, key_enter, key_esc});
    EXPECT_EQ(r.s.a_units, 4);
    EXPECT_FLOAT_EQ(r.h.vel_a, 3 * 25.4f / 57.29578f);
}

TEST_F(SettingsScreenTest, OutputLabelsTakeThreeCharacters) {
    // Only three characters are taken, so the 'X' is dropped and the Enter closes the entry.
    run_screen(label, {key_down, key_down, key_down, key_down, key_down, key_enter, 'S', 'p', '!', 'X', key_enter,
                       key_esc});
    EXPECT_STREQ(r.s.io1_label, "Sp!");
    EXPECT_EQ(line_at(8), "<1st IO> Label               'Sp!'");
    // Esc in the entry keeps the old label "IO2".
    run_screen(label, then(downs(6), {key_enter, key_esc, key_esc}));
    EXPECT_STREQ(r.s.io2_label, "IO2");
}

TEST_F(SettingsScreenTest, UpdateDisplayAfterMoveChangesTheTickPeriod) {
    run_screen(label, {key_up, key_enter, key_esc});
    EXPECT_EQ(r.s.update_after, 1);
    EXPECT_FLOAT_EQ(r.s.dt, 0.00005f) << "the tick will run twice as fast";
    EXPECT_EQ(line_at(23), "Update Display Only After Move  ON");
    // One step per tick is 0.01 / 0.0001 = 100 in/s at a 0.0001 s tick but 50 in/s at 0.0002 s, so
    // 80 only fits the first.
    r.h.vel_x = 80;  // within one step per tick at 0.0001 s, not at 0.0002 s
    r.s.dt = 0.0001f;
    expect_box(label, {key_up, key_enter}, warning_x, warning_row, speed_warning_text, {key_enter, key_esc});
    EXPECT_EQ(r.s.update_after, 0);
    // Turning the option off doubles dt, and vel_x is cut to the 50 in/s that the slower tick
    // allows.
    EXPECT_FLOAT_EQ(r.s.dt, 0.0002f);
    EXPECT_FLOAT_EQ(r.h.vel_x, 50);
    EXPECT_EQ(line_at(23), "Update Display Only After Move OFF");
}

// ---- port screen ----

class PortScreenTest : public SettingsScreenTest {
protected:
    // pins gets only the hard record, and leftover keys are not checked here.
    int run_pins(const std::vector<int>& codes) {
        int result = -1;
        for (int k : codes) keys::push_console_key(k);
        start([&] { result = pins(&r.h); });
        finish();
        return result;
    }
};

TEST_F(PortScreenTest, ShowsTheConnectorAndTheFactoryPins) {
    // The screen returns 0 when Esc comes before any change.
    EXPECT_EQ(run_pins({key_esc}), 0);
    EXPECT_TRUE(shows(21, 1, " <Tab> To Change group    <Esc> To Exit", 0));
    EXPECT_EQ(screen_text::at(23, 4, 33), " 13-----------------------------1");
    EXPECT_EQ(screen_text::at(23, 9, 35), "Looking at Port on Back of Computer");
    EXPECT_EQ(screen_text::attribute(29, 5) & 0x0F, 14) << "pin 13 in yellow";
    EXPECT_EQ(screen_text::attribute(30, 6) & 0x0F, 0) << "pin 25, ground, in black";
    // Column 24 holds the port and the data-group signals, column 44 the status and output
    // signals.
    const struct {
        int column, row;
        const char* text;
    } shown[] = {
        {24, 12, "Port     0X378"},  {24, 16, "<X> Step Pin 2"}, {24, 17, "<X> Dir Pin  6"},
        {24, 22, "<Aux>St. Pin 5"},  {24, 23, "<Aux>Dir Pin 9"}, {44, 12, "<X>Lim Pin  15"},
        {44, 13, "<Y>Lim Pin  13"},  {44, 15, "<Aux>LimPin 10"}, {44, 16, "<ES/Hld>Pin 11"},
        {44, 20, "<1st IO>Pin  1"},  {44, 23, "<4th IO>Pin 17"},
    };
    for (const auto& s : shown) EXPECT_EQ(screen_text::at(s.column, s.row, 14), s.text);
}

TEST_F(PortScreenTest, TakingAHeldPinSwapsWithinTheGroup) {
    // X step (data group) to pin 6, which X dir held
    EXPECT_EQ(run_pins({key_tab, key_enter, key_down, key_down, key_down, key_down, key_enter, key_esc}), 1);
    EXPECT_EQ(r.h.x_sbit, 16);
    EXPECT_EQ(r.h.x_dbit, 1);
    EXPECT_EQ(screen_text::at(24, 16, 14), "<X> Step Pin 6");
    EXPECT_EQ(screen_text::at(24, 17, 14), "<X> Dir Pin  2");
    // the E-stop/hold input (status group) to pin 15, which the X limit held
    run_pins({key_tab, key_tab, key_up, key_enter, key_up, key_enter, key_esc});
    EXPECT_EQ(r.h.e_bit, 8);
    EXPECT_EQ(r.h.x_lbit, 128);
    EXPECT_EQ(screen_text::at(44, 12, 14), "<X>Lim Pin  11");
    // a signal's own pin changes nothing
    const Records before = r;
    // Three Tabs reach the output group, and Enter, Enter picks the pin already highlighted.
    run_pins({key_tab, key_tab, key_tab, key_enter, key_enter, key_esc});
    EXPECT_TRUE(same_bytes(r, before));
}

TEST_F(PortScreenTest, TabCyclesTheGroupsAndThePortTakesItsAddress) {
    // The screen opens on the port, and four Tabs cycle through the data, status and output groups
    // back to it; one down picks 0x278 (632).
    EXPECT_EQ(run_pins({key_tab, key_tab, key_tab, key_tab, key_enter, key_down, key_enter, key_esc}), 1);
    EXPECT_EQ(r.h.port, 632);
    EXPECT_EQ(screen_text::at(24, 12, 14), "Port     0X278");
    // Without a Tab the port list opens at once; up from 0x278 picks 0x3BC (956).
    EXPECT_EQ(run_pins({key_enter, key_up, key_enter, key_esc}), 1);
    EXPECT_EQ(r.h.port, 956);
}

TEST_F(PortScreenTest, ChoiceListsStandOppositeTheGroupAndEscKeepsThePin) {
    for (int k : {key_tab, key_enter}) keys::push_console_key(k);
    int result = -1;
    start([&] { result = pins(&r.h); });
    // The data group stands at column 24, so its choice list is drawn at column 44.
    EXPECT_TRUE(shows(44, 13, "Pin         2"));
    EXPECT_TRUE(shows(44, 20, "Pin         9"));
    type({key_esc, key_tab, key_enter});
    EXPECT_TRUE(shows(24, 13, "Pin         10"));
    EXPECT_TRUE(shows(24, 17, "Pin         15"));
    // F1 on the output group opens its help topic; the Esc keys close the help and then the
    // screen.
    type({key_esc, key_tab, key_f1});
    EXPECT_TRUE(anywhere("TOPIC 15")) << "the outputs' topic";
    type({key_esc, key_esc});
    finish();
    EXPECT_EQ(result, 1);
    // Every list was left with Esc, so the records keep their factory bytes.
    EXPECT_TRUE(same_bytes(r, Records()));
}

}  // namespace
