// The menu-bar commands Alt-O and Alt-F in the main loop, on real files of a
// temporary machine folder.
#include <cstring>
#include <filesystem>
#include <string>

#include "../support/settings_text.h"
#include "../support/temp_folder.h"
#include "operator/operator.h"
#include "setup/setup.h"
#include "test_manual_fixture.h"

namespace fs = std::filesystem;

namespace {

class MenuCommandTest : public ConsoleMachineTest {
protected:
    void SetUp() override {
        ConsoleMachineTest::SetUp();
        c->slow_freq = c->fast_freq = 1000;
        std::strcpy(c->software.password, "none");  // a configuration is saved with its own password
        fs::create_directory("GCODE");
        fs::create_directory("CONFIG");
    }
    static std::string line_of(const std::string& file, size_t line) {
        auto lines = lines_of(TempFolder::read(file));
        return line <= lines.size() ? lines[line - 1] : "";
    }
    // Alt-F: chooses slot 0 of the listing of menu item `item`, confirms it
    // and leaves the file screen.
    static void choose_first(int item) {
        type({key_alt_f});
        for (int i = 0; i < item; ++i) type({key_down});
        type({key_enter, key_enter, key_enter, key_esc});
    }
    TempFolder folder;  // made current before the fixture's records are used
};

TEST_F(MenuCommandTest, OperatorSetupSavesGcodeIniAndDerivesThePoint) {
    c->ctrl.cs = 1;
    c->world.x_pos = 2;
    // offsets, system G54, X = 1.5
    type({key_alt_o, key_enter, key_down, key_enter, 'x'});
    type_text("1.5");
    run({key_enter, key_esc, key_esc, key_esc});
    EXPECT_EQ(line_of("GCODE.INI", 1), "1");
    EXPECT_EQ(line_of("GCODE.INI", 16), "1.500000") << "x_coord[1]";
    EXPECT_EQ(lines_of(TempFolder::read("GCODE.INI")).size(), 348u);
    EXPECT_DOUBLE_EQ(c->pt.x_pos, 0.5) << "the point follows the new offset";
    EXPECT_DOUBLE_EQ(c->world.x_pos, 2) << "the machine stays where it is";
}

TEST_F(MenuCommandTest, OperatorUnitSwitchConvertsFeedRateAndPosition) {
    c->world = pos{1, 2, 3, 4, 0, 0, 0, 0};
    c->ctrl.frate = 10;
    c->software.a_units = 1;
    c->gcode.x_coord[0] = 1;
    run({key_alt_o, key_up, key_enter, key_esc});
    EXPECT_EQ(c->software.units, 2);
    EXPECT_FLOAT_EQ(c->ctrl.frate, 254);
    EXPECT_DOUBLE_EQ(c->world.y_pos, 50.8);
    EXPECT_DOUBLE_EQ(c->world.a_pos, 101.6);
    EXPECT_NEAR(c->pt.x_pos, 0, 1e-5) << "offset and position converted alike";
}

TEST_F(MenuCommandTest, AFailedGcodeSaveIsReported) {
    fs::create_directory("GCODE.INI");  // nothing can be renamed over it
    type({key_alt_o, key_esc});
    answer_when_shown([this] { main_loop_command(c.get()); },
                      {in_dialog(4, 3, "Not Saved: GCODE.INI"), in_dialog(10, 1, "<<Settings Not Saved>>")}, {'q'});
    EXPECT_FALSE(keys::key_waiting());
}

// ---- Alt-F ----------------------------------------------------------------------
TEST_F(MenuCommandTest, AConfigurationThatDoesNotLoadLeavesTheLiveOne) {
    const char* bad_files[] = {"1\nabc\n", "2\n"};
    for (const char* bad : bad_files) {
        TempFolder::write("CONFIG/BAD.CFG", bad);
        const hard_setup before = c->hardware;
        choose_first(2);
        run({});
        EXPECT_STREQ(c->software.file, "<DEFAULT>");
        EXPECT_FLOAT_EQ(c->hardware.x_per_step, before.x_per_step);
        EXPECT_EQ(screen_text::at(2, 3, 23), "Cfg Not Loaded: BAD.CFG");
        EXPECT_NE(TempFolder::read("SETUP.INI").find("<DEFAULT>"), std::string::npos);
    }
}

TEST_F(MenuCommandTest, AChosenConfigurationIsLoadedAndValuesFollowItsUnits) {
    hard_setup h = c->hardware;
    soft_setup s = c->software;
    change_units(&h, &s, 2, 1);
    h.x_per_step = 0.02f;
    std::strcpy(s.file, "MM.CFG");
    ASSERT_TRUE(save_setup(&h, &s, "MM.CFG"));
    c->world.x_pos = 1;
    c->ctrl.frate = 2;
    c->gcode.rp[0] = 0.5f;
    choose_first(2);
    run({});
    EXPECT_STREQ(c->software.file, "MM.CFG");
    EXPECT_EQ(c->software.units, 2);
    EXPECT_EQ(c->software.a_units, 1);  // the auxiliary axis keeps the units of its own setting
    EXPECT_FLOAT_EQ(c->hardware.x_per_step, 0.02f);
    EXPECT_DOUBLE_EQ(c->world.x_pos, 25.4);
    EXPECT_FLOAT_EQ(c->ctrl.frate, 50.8f);
    EXPECT_FLOAT_EQ(c->gcode.rp[0], 12.7f);
    EXPECT_NE(TempFolder::read("SETUP.INI").find("MM.CFG"), std::string::npos);
}

TEST_F(MenuCommandTest, TheChosenProgramOpensInTheListing) {
    TempFolder::write("GCODE/PART.TXT", "G0 X1 (first line)\nM30\n");
    choose_first(0);
    run({});
    EXPECT_STREQ(c->ctrl.file, "PART.TXT");
    bool listed = false;
    for (int row = 4; row <= 17; ++row) listed |= screen_text::at(43, row, 36).find("G0 X1 (first line)") != std::string::npos;
    EXPECT_TRUE(listed);
}

}  // namespace
