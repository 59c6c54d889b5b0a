// The setup menu in the real program, in a real terminal: a calibration
// change saved under a new name survives a restart, on the screen and in
// the files, with the password kept as a digest.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "../support/temp_folder.h"
#include "tmux_session.h"

namespace {

constexpr const char* ready_message = "Alt-(F,S,O,H) or F1 For Help.";

std::vector<std::string> lines_in(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The number on line `n` (from 1) of a file; NaN when there is none.
double number_on_line(const std::string& path, size_t n) {
    const auto lines = lines_in(path);
    return n <= lines.size() ? std::strtod(lines[n - 1].c_str(), nullptr) : std::nan("");
}

class SetupE2E : public ::testing::Test {
protected:
    std::string arguments() const { return "--home " + home.path(); }
    std::string file(const std::string& name) const { return home.path() + "/" + name; }
    // Alt-S with `word` typed at the password prompt.
    static void setup_with_password(const TmuxSession& t, const char* word) {
        ASSERT_TRUE(t.shows(ready_message));
        t.keys("M-s");
        ASSERT_TRUE(t.shows("Password:"));
        t.keys(std::string(word) + " Enter");
    }
    // In the setup menu: the unit switched to MM, then Save As asked.
    static void switch_to_mm_and_save_as(const TmuxSession& t) {
        setup_with_password(t, "tamarind");
        ASSERT_TRUE(t.shows("Unit, Label, Jog, and F/R Settings"));
        t.keys("Down Down Enter");
        ASSERT_TRUE(t.shows("Units of Measure                IN"));
        t.keys("Down Down Enter");
        ASSERT_TRUE(t.shows("Units of Measure                MM"));
        t.keys("Escape");
        ASSERT_TRUE(t.shows("Exit Without Saving"));
        t.keys("Down Down Down Down Down Enter");  // Save As
        ASSERT_TRUE(t.shows("Save As:"));
    }
    // Keys typed while the console reloads the configuration after the
    // menu are dropped as type-ahead: Esc is typed again until it is heard.
    static void quit(const TmuxSession& t) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            t.keys("Escape");
            if (t.shows("Are You Sure You Want To Exit?", 3)) break;
        }
        ASSERT_TRUE(t.shows("Are You Sure You Want To Exit?")) << t.screen();
        t.keys("Enter");
        EXPECT_EQ(t.exit_status(), 0);
    }
    // The machine at X 2 inch and G54's X offset 1 inch, saved in the files
    // (inch) by a run of the console that ends as the operator ends it.
    void place_machine_and_offset() const {
        TmuxSession t(QUILLON_BINARY, arguments());
        ASSERT_TRUE(t.shows(ready_message));
        t.keys("z");
        ASSERT_TRUE(t.shows("Adjust"));
        t.keys("x");
        ASSERT_TRUE(t.shows("Enter New 'X' Value:"));
        t.keys("2 Enter Escape");
        ASSERT_TRUE(t.hides("Adjust"));
        t.keys("M-o");
        ASSERT_TRUE(t.shows("Coordinate Offsets"));
        t.keys("Enter");
        ASSERT_TRUE(t.shows("Coordinate Offset 2 (G54)"));
        t.keys("Down Enter x");
        ASSERT_TRUE(t.shows("Enter New 'X' Value:"));
        t.keys("1 Enter");
        ASSERT_TRUE(t.shows("<X> ->  1.00000"));
        t.keys("Escape Escape Escape");
        ASSERT_TRUE(t.hides("Tool Table"));
        quit(t);
    }
    // Whether the three files agree on one unit: SETUP.INI's, in which
    // G54's X offset is 1 inch and the machine stands at X 2 inch.
    bool files_agree() const {
        const double units = number_on_line(file("SETUP.INI"), 75);
        const double mm = units == 2 ? 1 : 25.4;  // millimetres per unit of the files
        return (units == 1 || units == 2) && std::fabs(number_on_line(file("GCODE.INI"), 16) * mm - 25.4) < 1e-3 &&
               std::fabs(number_on_line(file("SCREEN.INI"), 1) * mm - 50.8) < 1e-3;
    }
    std::string files_seen() const {
        return "units " + std::to_string(number_on_line(file("SETUP.INI"), 75)) + ", G54 X " +
               std::to_string(number_on_line(file("GCODE.INI"), 16)) + ", machine X " +
               std::to_string(number_on_line(file("SCREEN.INI"), 1));
    }
    TempFolder home;
};

TEST_F(SetupE2E, ACalibrationSavedUnderANewNameSurvivesARestart) {
    {
        TmuxSession t(QUILLON_BINARY, arguments());
        setup_with_password(t, "tamarind");
        ASSERT_TRUE(t.shows("Calibration Settings"));
        t.keys("Down Down Down Enter");  // Calibration Settings
        ASSERT_TRUE(t.shows("<X> Steps Per Inch         100.000"));
        t.keys("Down Down Down Down Enter");
        ASSERT_TRUE(t.shows("Enter New Value"));
        t.keys("2000 Enter");
        // the velocity is cut, with a message, when this computer's tick is slow
        const std::string steps = "<X> Steps Per Inch         2000.00";
        ASSERT_TRUE(TmuxSession::eventually([&] {
            const std::string s = t.screen();
            return s.find(steps) != std::string::npos || s.find("Speed or Speeds Exceed") != std::string::npos;
        }));
        if (t.screen().find("Speed or Speeds Exceed") != std::string::npos) t.keys("Enter");
        ASSERT_TRUE(t.shows(steps)) << t.screen();
        t.keys("Escape");
        ASSERT_TRUE(t.shows("Exit Without Saving"));
        t.keys("Down Down Down Down Enter");  // Save As
        ASSERT_TRUE(t.shows("Save As:"));
        t.keys("ROUTER1 Enter");
        ASSERT_TRUE(t.shows("Cfg: ROUTER1.CFG"));
        t.keys("Escape");  // saved: leaves without a question
        ASSERT_TRUE(t.hides("Exit Without Saving"));
        EXPECT_TRUE(t.shows("Machine Configuration:  ROUTER1.CFG"));
        quit(t);
    }
    const auto named = lines_in(file("CONFIG/ROUTER1.CFG"));
    const auto working = lines_in(file("SETUP.INI"));
    ASSERT_EQ(named.size(), 99u);
    ASSERT_EQ(working.size(), 99u);
    EXPECT_EQ(named[33], "5.000000e-04");
    EXPECT_EQ(working[33], "5.000000e-04");
    EXPECT_EQ(named[96], "ROUTER1.CFG");
    EXPECT_EQ(working[96], "ROUTER1.CFG");
    EXPECT_EQ(named[95].rfind("$argon2id$", 0), 0u) << named[95];
    EXPECT_EQ(working[95], named[95]);
    EXPECT_EQ(TempFolder::read(file("CONFIG/ROUTER1.CFG")).find("tamarind"), std::string::npos);

    TmuxSession t(QUILLON_BINARY, arguments());
    ASSERT_TRUE(t.shows(ready_message));
    EXPECT_NE(t.row(25).find("Machine Configuration:  ROUTER1.CFG"), std::string::npos) << t.row(25);
    setup_with_password(t, "tamarind");  // the digest still knows the word
    ASSERT_TRUE(t.shows("Cfg: ROUTER1.CFG"));
    t.keys("Escape");
    ASSERT_TRUE(t.hides("Exit Without Saving"));
    quit(t);
}

TEST_F(SetupE2E, AWrongPasswordIsRefusedAndTheConsoleComesBack) {
    TmuxSession t(QUILLON_BINARY, arguments());
    setup_with_password(t, "guess");
    ASSERT_TRUE(t.shows("Invalid Password"));
    ASSERT_TRUE(t.hides("Invalid Password"));
    EXPECT_TRUE(t.shows(ready_message));
    EXPECT_NE(t.row(25).find("Machine Configuration:    <DEFAULT>"), std::string::npos) << t.row(25);
    quit(t);
}

// ---- settings that stay true ------------------------------------------------------

// Where `quillon run` of `program` leaves the machine's X, in millimetres.
double dry_run_x_mm(const std::string& home, const std::string& program) {
    const std::string out = shell_output(std::string(QUILLON_BINARY) + " run --json --home " + home + " " + program);
    std::smatch units, x;
    if (!std::regex_search(out, units, std::regex("\"units\":\\s*\"(inch|mm)\"")) ||
        !std::regex_search(out, x, std::regex("\"machine\":\\s*\\{\"x\":\\s*(-?[0-9.]+)")))
        return std::nan("");
    return std::stod(x[1]) * (units[1] == "inch" ? 25.4 : 1);
}

mode_t mode_of(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Whatever changes the unit, the three settings files on disk agree on it
// at once: killed right after, the program comes back with the offset and
// the position at their physical size.
TEST_F(SetupE2E, UnitsAgreeOnDiskAfterEveryKindOfChange) {
    const std::string program = file("G54X0.TXT");
    TempFolder::write(program, "G90 G54 G0 X0\n");
    place_machine_and_offset();
    EXPECT_NEAR(dry_run_x_mm(home.path(), program), 25.4, 1e-3);
    EXPECT_EQ(mode_of(file("SETUP.INI")), 0600u) << "it holds the password digest";

    struct unit_change {
        const char* where;
        std::function<void(const TmuxSession&)> make;
        int units;  // SETUP.INI's unit afterwards
    };
    const unit_change changes[] = {
        {"setup menu, saved as MM.CFG", [](const TmuxSession& t) {
             ASSERT_NO_FATAL_FAILURE(switch_to_mm_and_save_as(t));
             t.keys("MM Enter");
             ASSERT_TRUE(t.shows("Cfg: MM.CFG"));
             t.keys("Escape");
         }, 2},
        {"operator setup", [](const TmuxSession& t) {
             t.keys("M-o");
             ASSERT_TRUE(t.shows("Units                           MM"));
             t.keys("Up Enter");
             ASSERT_TRUE(t.shows("Units                           IN"));
             t.keys("Escape");
         }, 1},
        {"file screen, MM.CFG loaded", [](const TmuxSession& t) {
             t.keys("M-f");
             ASSERT_TRUE(t.shows("Load Machine CFG File"));
             t.keys("Down Down Enter");
             ASSERT_TRUE(t.shows("MM.CFG"));
             t.keys("Enter");
             ASSERT_TRUE(t.shows("<Enter> To Accept  <Esc> To Abort"));
             t.keys("Enter");
             ASSERT_TRUE(t.shows("Cfg: MM.CFG"));
             t.keys("Escape");
         }, 2},
    };
    for (const unit_change& change : changes) {
        SCOPED_TRACE(change.where);
        {
            TmuxSession t(QUILLON_BINARY, arguments());
            ASSERT_TRUE(t.shows(ready_message));
            const pid_t pid = t.program_pid();
            change.make(t);
            const double mm = change.units == 2 ? 1 : 25.4;  // millimetres per unit of the files
            const bool saved = TmuxSession::eventually([&] {
                return number_on_line(file("SETUP.INI"), 75) == change.units &&
                       std::fabs(number_on_line(file("GCODE.INI"), 16) * mm - 25.4) < 1e-3 &&
                       std::fabs(number_on_line(file("SCREEN.INI"), 1) * mm - 50.8) < 1e-3;
            });
            EXPECT_TRUE(saved) << "units " << number_on_line(file("SETUP.INI"), 75) << ", G54 X "
                               << number_on_line(file("GCODE.INI"), 16) << ", machine X "
                               << number_on_line(file("SCREEN.INI"), 1);
            kill(pid, SIGKILL);
            EXPECT_TRUE(TmuxSession::eventually([&] { return process_ended(pid); }));
        }
        EXPECT_NEAR(dry_run_x_mm(home.path(), program), 25.4, 1e-3);
    }
    EXPECT_EQ(mode_of(file("CONFIG/MM.CFG")), 0600u);
}

// The console's own process when it runs under a tracer: the tracer's child.
pid_t traced_child(pid_t tracer) {
    std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children");
    pid_t pid = 0;
    children >> pid;
    return pid;
}

// Every entry of `from` copied into `to`, which is emptied first.
void copy_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
    for (const auto& entry : std::filesystem::directory_iterator(to)) std::filesystem::remove_all(entry.path());
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

// A save killed at any of its renames (the exit's after the U key, the
// setup menu's, the operator setup's, one save each; the kill made by the
// tracer as the rename begins, so at exactly that point every time) leaves
// the three settings files agreeing on one unit once the console has
// started again.
class SaveKilledE2E : public SetupE2E, public ::testing::WithParamInterface<int> {};  // the save's number

TEST_P(SaveKilledE2E, ASaveKilledAtAnyRenameLeavesTheFilesAgreeingOnOneUnit) {
    ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "strace makes the kills (scripts/deps.sh installs it)";
    place_machine_and_offset();
    TempFolder base;
    copy_folder(home.path(), base.path());
    // The console notes its tick rate in TICK.INI at every start, by a rename
    // of its own; a folder in its place makes that note fail quietly, so that
    // the renames counted are the saves' alone.
    std::filesystem::remove(base.path() + "/TICK.INI");
    std::filesystem::create_directory(base.path() + "/TICK.INI");

    struct saving_change {
        const char* where;
        std::function<void(const TmuxSession&)> make;  // ends with the keys that start the save
    };
    const saving_change changes[] = {
        {"the exit after U", [](const TmuxSession& t) {
             t.keys("u");
             ASSERT_TRUE(t.shows("(MM)"));
             t.keys("Escape");
             ASSERT_TRUE(t.shows("Are You Sure You Want To Exit?"));
             t.keys("Enter");
         }},
        {"operator setup", [](const TmuxSession& t) {
             t.keys("M-o");
             ASSERT_TRUE(t.shows("Units                           IN"));
             t.keys("Up Enter");
             ASSERT_TRUE(t.shows("Units                           MM"));
             t.keys("Escape");
         }},
        {"setup menu, saved as MM.CFG", [](const TmuxSession& t) {
             ASSERT_NO_FATAL_FAILURE(switch_to_mm_and_save_as(t));
             t.keys("MM Enter");  // the configuration's save, then the three files' at Escape
             const auto saved = [&] { return t.screen().find("Cfg: MM.CFG") != std::string::npos; };
             const auto ended = [&] { return t.joined_screen().find("QUILLON-EXIT=") != std::string::npos; };
             TmuxSession::eventually([&] { return saved() || ended(); });
             if (!saved()) return;  // killed at the configuration's rename
             t.keys("Escape");
         }},
    };
    const saving_change& change = changes[GetParam()];
    int kills = 0, old_kept = 0, new_taken = 0;
    for (int rename_number = 1;; ++rename_number) {
        SCOPED_TRACE(std::string(change.where) + ", killed at rename " + std::to_string(rename_number));
        copy_folder(base.path(), home.path());
        bool killed = false;
        {
            const std::string tracer = "strace -o /dev/null -e trace=rename,renameat,renameat2 "
                                       "-e inject=rename,renameat,renameat2:signal=SIGKILL:when=" +
                                       std::to_string(rename_number) + " ";
            TmuxSession t(tracer + QUILLON_BINARY, arguments());
            ASSERT_TRUE(t.shows(ready_message)) << t.screen();
            const pid_t console = traced_child(t.program_pid());
            change.make(t);
            // a process killed leaves the terminal as it was: the shell's
            // line may wrap at its last column
            const auto ended = [&] { return t.joined_screen().find("QUILLON-EXIT=") != std::string::npos; };
            ASSERT_TRUE(TmuxSession::eventually([&] {
                return ended() || (number_on_line(file("SETUP.INI"), 75) == 2 && files_agree());
            })) << files_seen();
            killed = t.joined_screen().find("QUILLON-EXIT=137") != std::string::npos;
            if (!ended()) kill(console, SIGKILL);
            EXPECT_TRUE(TmuxSession::eventually([&] { return process_ended(console); }));
        }
        {
            TmuxSession t(QUILLON_BINARY, arguments());
            ASSERT_TRUE(t.shows(ready_message)) << t.screen();
            const pid_t console = t.program_pid();
            EXPECT_TRUE(files_agree()) << files_seen();
            (number_on_line(file("SETUP.INI"), 75) == 2 ? new_taken : old_kept) += 1;
            for (const auto& entry : std::filesystem::directory_iterator(home.path()))
                EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
            kill(console, SIGKILL);
            EXPECT_TRUE(TmuxSession::eventually([&] { return process_ended(console); }));
        }
        if (!killed) break;
        ++kills;
    }
    EXPECT_GE(kills, 3) << change.where << ": a kill at each file's rename at least";
    EXPECT_GT(old_kept, 0) << change.where;
    EXPECT_GT(new_taken, 0) << change.where;
    std::printf("%s: %d kills, %d left the old unit, %d the new\n", change.where, kills, old_kept, new_taken);
}

std::string save_name(const ::testing::TestParamInfo<int>& info) {
    const char* names[] = {"ExitAfterU", "OperatorSetup", "SetupMenuSaveAs"};
    return names[info.param];
}
INSTANTIATE_TEST_SUITE_P(, SaveKilledE2E, ::testing::Values(0, 1, 2), save_name);

// A file that cannot take a change of units holds the change back: the
// console stays in the units of the files, and the end saves what it can in
// those units, over the control screen, and says on stderr what it saved
// and what not, and why.
TEST_F(SetupE2E, AUnitChangeAFileRefusesIsUndoneAndTheEndSaysWhatWasSaved) {
    const std::string program = file("G54X0.TXT");
    TempFolder::write(program, "G90 G54 G0 X0\n");
    place_machine_and_offset();
    ASSERT_EQ(chmod(file("GCODE.INI").c_str(), 0444), 0);
    {
        TmuxSession t(QUILLON_BINARY, arguments());
        ASSERT_TRUE(t.shows(ready_message));
        t.keys("M-o");
        ASSERT_TRUE(t.shows("Units                           IN"));
        t.keys("Up Enter");
        ASSERT_TRUE(t.shows("Units                           MM"));
        t.keys("Escape");
        ASSERT_TRUE(t.shows("Not Saved: GCODE.INI")) << t.screen();
        EXPECT_TRUE(t.shows("<<No Settings Saved>>"));
        t.keys("q");
        ASSERT_TRUE(t.hides("<<No Settings Saved>>"));
        EXPECT_NE(t.row(23).find("(IN)"), std::string::npos) << "the change is undone\n" << t.screen();
        t.keys("u");  // mm in memory; the end cannot save it
        ASSERT_TRUE(t.shows("(MM)"));
        t.keys("Escape");
        ASSERT_TRUE(t.shows("Are You Sure You Want To Exit?"));
        t.keys("Enter");
        ASSERT_TRUE(t.shows("<<Settings Not Saved>>")) << t.screen();
        EXPECT_TRUE(t.shows("GCODE.INI: it is read-only"));
        EXPECT_TRUE(t.shows("Saved: SETUP.INI, SCREEN.INI"));
        EXPECT_TRUE(t.shows("Units Not Changed: Files Kept In IN"));
        EXPECT_TRUE(t.shows("Alt-(F,S,O,H)")) << "over the control screen\n" << t.screen();
        t.keys("q");
        EXPECT_EQ(t.exit_status(), 1);
        const std::string said = t.joined_screen();
        EXPECT_NE(said.find("quillon: settings saved: SETUP.INI, SCREEN.INI"), std::string::npos) << said;
        EXPECT_NE(said.find("quillon: not saved: GCODE.INI: it is read-only"), std::string::npos) << said;
        EXPECT_EQ(said.find("lost"), std::string::npos) << said;
    }
    EXPECT_TRUE(files_agree()) << files_seen();
    EXPECT_EQ(number_on_line(file("SETUP.INI"), 75), 1);
    EXPECT_NEAR(dry_run_x_mm(home.path(), program), 25.4, 1e-3);
}

// No file the program writes holds the setup password as a word: not after
// a first start, not after loading an old configuration that held its word,
// not after the setup menu.
TEST_F(SetupE2E, NoSavedFileHoldsAPlainPassword) {
    // every file of the machine folder but the old configuration itself
    const auto plain_words_found = [this] {
        std::string found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
            if (!entry.is_regular_file() || entry.path().filename() == "OLD.CFG") continue;
            const std::string text = TempFolder::read(entry.path());
            for (const char* word : {"tamarind", "oldword1"})
                if (text.find(word) != std::string::npos) found += entry.path().string() + ": " + word + "\n";
        }
        return found;
    };
    {
        TmuxSession t(QUILLON_BINARY, arguments());
        ASSERT_TRUE(t.shows(ready_message));
        quit(t);
    }
    EXPECT_EQ(plain_words_found(), "");
    EXPECT_EQ(mode_of(file("SETUP.INI")), 0600u);

    auto old = lines_in(std::string(QUILLON_SHIPPED_DIR) + "/DEFAULTS.DEF");
    old[95] = "oldword1";  // as configurations were written before digests
    old[96] = "OLD.CFG";
    std::string text;
    for (const std::string& line : old) text += line + "\n";
    TempFolder::write(file("CONFIG/OLD.CFG"), text);
    {
        TmuxSession t(QUILLON_BINARY, arguments());
        ASSERT_TRUE(t.shows(ready_message));
        t.keys("M-f");
        ASSERT_TRUE(t.shows("Load Machine CFG File"));
        t.keys("Down Down Enter");
        ASSERT_TRUE(t.shows("OLD.CFG"));
        t.keys("Enter Enter");
        ASSERT_TRUE(t.shows("Cfg: OLD.CFG"));
        t.keys("Escape");
        ASSERT_TRUE(t.shows("Machine Configuration:      OLD.CFG"));
        EXPECT_TRUE(TmuxSession::eventually([&] { return plain_words_found().empty(); })) << plain_words_found();
        quit(t);
    }
    EXPECT_EQ(plain_words_found(), "");
    {
        TmuxSession t(QUILLON_BINARY, arguments());
        setup_with_password(t, "oldword1");
        ASSERT_TRUE(t.shows("Cfg: OLD.CFG"));
        t.keys("Escape");
        ASSERT_TRUE(t.hides("Exit Without Saving"));
        quit(t);
    }
    EXPECT_EQ(plain_words_found(), "");
}

}  // namespace
