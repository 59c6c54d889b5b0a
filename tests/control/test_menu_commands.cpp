// The menu-bar commands Alt-O and Alt-F in the main loop, on real files of a
// temporary machine folder.
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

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
    EXPECT_EQ(lines_of(TempFolder::read("GCODE.INI")).size(), 349u);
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
    // on disk at once, all three files in the new unit: a crash now loses nothing
    EXPECT_EQ(line_of("SETUP.INI", 75), "2") << "units";
    EXPECT_EQ(line_of("GCODE.INI", 10), "25.400000") << "x_coord[0]";
    EXPECT_EQ(line_of("SCREEN.INI", 1), "2.540000e+01") << "world x";
    EXPECT_NEAR(std::stod(line_of("SCREEN.INI", 5)), 0, 1e-5) << "pt x";
}

// The three files change together or not at all: one that cannot be
// written holds back the others, so that they never disagree on the unit,
// and the unit the files did not take is not the one in force: every
// length is back in inches.
TEST_F(MenuCommandTest, AUnitChangeThatAFileRefusesIsUndone) {
    struct refusal {
        const char* file;
        bool read_only;  // else a folder stands in its place
    };
    for (const refusal& r : {refusal{"GCODE.INI", true}, refusal{"SCREEN.INI", false}, refusal{"SETUP.INI", false}}) {
        SCOPED_TRACE(r.file);
        SetUp();
        for (const char* name : {"SETUP.INI", "GCODE.INI", "SCREEN.INI"}) fs::remove_all(name);
        if (r.read_only) {
            TempFolder::write(r.file, "kept\n");
            fs::permissions(r.file, fs::perms::owner_read);
        } else {
            fs::create_directory(r.file);  // nothing can be renamed over it
        }
        c->world.x_pos = 2;
        c->ctrl.frate = 10;
        c->gcode.x_coord[1] = 1.5;
        c->gcode.tool_len[1] = 1.5;
        type({key_alt_o, key_up, key_enter, key_esc});
        answer_when_shown([this] { main_loop_command(c.get()); },
                          {in_dialog(4, 3, std::string("Not Saved: ") + r.file),
                           in_dialog(10, 1, "<<No Settings Saved>>")},
                          {'q'});
        EXPECT_EQ(c->software.units, 1);
        EXPECT_DOUBLE_EQ(c->world.x_pos, 2);
        EXPECT_NEAR(c->ctrl.frate, 10, 1e-5);
        EXPECT_NEAR(c->gcode.x_coord[1], 1.5, 1e-6);
        EXPECT_NEAR(c->gcode.tool_len[1], 1.5, 1e-6);
        EXPECT_EQ(c->saved_units, 1);
        for (const char* name : {"SETUP.INI", "GCODE.INI", "SCREEN.INI"}) {
            if (std::string(name) != r.file) {
                EXPECT_FALSE(fs::exists(name)) << name;
            }
        }
        if (r.read_only) {
            EXPECT_EQ(TempFolder::read(r.file), "kept\n");
        }
        fs::remove_all(r.file);
    }
}

TEST_F(MenuCommandTest, AFailedGcodeSaveIsReported) {
    fs::create_directory("GCODE.INI");  // nothing can be renamed over it
    type({key_alt_o, key_esc});
    answer_when_shown([this] { main_loop_command(c.get()); },
                      {in_dialog(4, 3, "Not Saved: GCODE.INI"), in_dialog(10, 1, "<<No Settings Saved>>")}, {'q'});
    EXPECT_FALSE(keys::key_waiting());
}

// ---- the end of the run ------------------------------------------------------------
// A file that cannot be written at the end is told over the control screen
// as it stands; the others are saved on their own in the units the files
// hold, and what came of it, file by file, is given for stderr.
TEST_F(MenuCommandTest, TheEndSavesWhatItCanAndTellsWhichFilesAndWhy) {
    struct ending {
        const char* what;
        bool units_switched;  // U pressed before the end: the files cannot all take mm
        const char* units_line;
    };
    const char* const report =
        "quillon: settings saved: SETUP.INI, SCREEN.INI\n"
        "quillon: not saved: GCODE.INI: it is read-only\n";
    for (const ending& e : {ending{"units as on disk", false, ""},
                            ending{"units switched", true, "Units Not Changed: Files Kept In IN"}}) {
        SCOPED_TRACE(e.what);
        SetUp();
        for (const char* name : {"SETUP.INI", "GCODE.INI", "SCREEN.INI"}) fs::remove_all(name);
        TempFolder::write("GCODE.INI", "kept\n");
        fs::permissions("GCODE.INI", fs::perms::owner_read);
        c->world.x_pos = 2;
        if (e.units_switched) run({'u'});
        const shown_text control_screen_below = {65, 23, e.units_switched ? "(MM)" : "(IN)"};
        std::string told;
        bool saved = true;
        answer_when_shown([&] { saved = finish_console(c.get(), &told); },
                          {{28, 8, "<<Settings Not Saved>>"},
                           {16, 10, "GCODE.INI: it is read-only"},
                           {16, 13, "Saved: SETUP.INI, SCREEN.INI"},
                           {16, 14, e.units_line},
                           control_screen_below},
                          {'q'});
        EXPECT_FALSE(saved);
        EXPECT_EQ(told, std::string(report) +
                            (e.units_switched ? "quillon: the units were not changed: the settings files stay in "
                                                "inch, as a new unit is saved only when every file can take it\n"
                                              : ""));
        EXPECT_EQ(line_of("SETUP.INI", 75), "1") << "units";
        EXPECT_EQ(std::stod(line_of("SCREEN.INI", 1)), 2) << "machine X, inch";
        EXPECT_EQ(TempFolder::read("GCODE.INI"), "kept\n");
        fs::remove_all("GCODE.INI");
    }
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

// An old configuration's plain password, copied in by loading it, goes to
// SETUP.INI as its digest.
TEST_F(MenuCommandTest, APlainPasswordLoadedFromAConfigurationIsSavedAsItsDigest) {
    soft_setup s = c->software;
    std::strcpy(s.password, "secret1");
    std::strcpy(s.file, "OLD.CFG");
    std::string text;
    ASSERT_TRUE(setup_file_text(&c->hardware, &s, &text));  // as an older program wrote it
    TempFolder::write("CONFIG/OLD.CFG", text);
    choose_first(2);
    run({});
    EXPECT_STREQ(c->software.file, "OLD.CFG");
    const std::string stored = line_of("SETUP.INI", 96);
    EXPECT_TRUE(password_is_digest(stored.c_str())) << stored;
    EXPECT_TRUE(password_matches(stored.c_str(), "secret1"));
    EXPECT_EQ(stored, c->software.password) << "sealed once, in the live record too";
    for (const char* name : {"SETUP.INI", "GCODE.INI", "SCREEN.INI"})
        EXPECT_EQ(TempFolder::read(name).find("secret1"), std::string::npos) << name;
}

// A program opened from anywhere (the command line) stays the loaded
// program when the file screen is left with Esc.
TEST_F(MenuCommandTest, EscInTheFileScreenKeepsAProgramFromElsewhere) {
    fs::create_directory("elsewhere");
    TempFolder::write("elsewhere/BRACKET.TXT", "G0 X2 (outside)\nM30\n");
    const std::string path = fs::absolute("elsewhere/BRACKET.TXT").string();
    ASSERT_TRUE(load_program_path(c.get(), path));
    run({key_alt_f, key_esc});
    EXPECT_STREQ(c->ctrl.file, "BRACKET.TXT");
    EXPECT_EQ(c->program, path);
    EXPECT_NE(screen_text::at(43, 10, 36).find("G0 X2 (outside)"), std::string::npos) << screen_text::at(43, 10, 36);
}

// A chosen program that cannot be read is named, not passed over.
TEST_F(MenuCommandTest, AChosenProgramThatCannotBeReadIsNamed) {
    TempFolder::write("GCODE/GONE.TXT", "G0 X1\n");
    type({key_alt_f, key_enter, key_enter});
    std::thread pass([this] { main_loop_command(c.get()); });
    const shown_text question = in_dialog(4, 3, "     Load File: GONE.TXT");
    for (int i = 0; i < 2000 && !shows(question); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(shows(question));
    fs::remove("GCODE/GONE.TXT");  // gone between the listing and the loading
    type({key_enter, key_esc});
    pass.join();
    EXPECT_EQ(screen_text::at(2, 3, 21), "Cannot Read: GONE.TXT");
    EXPECT_STREQ(c->ctrl.file, "NONE");
    EXPECT_EQ(c->program, "");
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
