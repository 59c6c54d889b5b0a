// The file screen on the screen buffer, driven with injected keys, on real
// folders and with real (small script) editors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../support/screen_thread.h"
#include "../support/temp_folder.h"
#include "../utilities/screen_text.h"
#include "file/file.h"
#include "platform/keys.h"
#include "platform/launch.h"
#include "platform/screen.h"
#include "utilities/utilities.h"

namespace fs = std::filesystem;

namespace {

// Screen positions of the file screen: menu item i at (24, 6 + i); listing
// slot s at column 24 or 42, row 12 + s or s.
constexpr int item_column = 24;
// Slots 0 to 11 fill the left column and 12 to 23 the right, both on rows 12 to 23: slot 5 sits at
// (24, 17) and slot 17 at (42, 17), the same row.
int slot_column(int slot) { return slot < 12 ? 24 : 42; }
int slot_row(int slot) { return slot < 12 ? 12 + slot : slot; }

// Two digits keep the sorted listing in numeric order for 0 to 99, so program i lands in slot i of
// the first page: program_name(3) is "P03.TXT".
std::string program_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%02d.TXT", i);
    return name;
}

// An environment variable set for one test and put back afterwards.
class ScopedEnv {
public:
    // A null `value` unsets the variable. Only the pointer `name` is kept, so it must outlive the
    // object; every use here passes a string literal.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was unset beforehand, so the destructor unsets it again instead of
    // setting it to "".
    std::optional<std::string> old_;
};

class FileBrowserTest : public ::testing::Test {
protected:
    // Clears the injected keys and the screen buffer left by an earlier test. "NONE" and
    // "<DEFAULT>" are what the menu shows with no program or configuration chosen. The folders are
    // created relative to the working folder, where TempFolder::write also puts files.
    void SetUp() override {
        keys::clear_console_keys();
        video::reset();
        std::strcpy(file, "NONE");
        program.clear();
        std::strcpy(config, "<DEFAULT>");
        fs::create_directory("GCODE");
        fs::create_directory("CONFIG");
    }
    // Keys a test injected but the screen never read must not reach the next test.
    void TearDown() override { keys::clear_console_keys(); }

    // Writes `count` one-line programs named P00.TXT, P01.TXT and so on into GCODE.
    static void programs(int count) {
        for (int i = 0; i < count; ++i) TempFolder::write("GCODE/" + program_name(i), "G0 X1\n");
    }
    // Runs get_file on its own screen thread, which writes its answer into `result`, and waits for
    // the first menu item, so that keys pressed afterwards reach the menu. Each call replaces the
    // previous thread.
    ScreenThread* open() {
        screen = std::make_unique<ScreenThread>([this] { result = get_file(file, &program, config); });
        ScreenThread::shows(item_column, 6, "Load G-Code File");
        return screen.get();
    }
    // Menu items follow the rows from 6: 0 loads a program, 1 creates or edits one, 2 loads a
    // configuration.
    static void choose_item(int item) {
        for (int i = 0; i < item; ++i) ScreenThread::press({key_down});
        ScreenThread::press({key_enter});
    }
    static bool current_slot(int slot) { return ScreenThread::highlighted(slot_column(slot), slot_row(slot)); }
    static void shows_slot(int slot, const std::string& text) {
        ScreenThread::shows(slot_column(slot), slot_row(slot), text);
    }

    TempFolder folder;
    char file[file_name_size];
    std::string program;  // where the loaded program lies; "" with none
    char config[file_name_size];
    int result = -1;
    std::unique_ptr<ScreenThread> screen;
};

// Page 0 holds 23 names, and slot 23 holds "More Files..." when names are left. Later pages hold
// 22 names, because slot 0 holds "Previous Files...". With 46 names, page 1 shows names 23 to 44
// in slots 1 to 22 and "More" in slot 23, and page 2 shows the last name in slot 1.
TEST(FilePages, MoreFilesOnlyWhenANameIsLeft) {
    struct page_case {
        int names, page;
        int last_slot;
        bool more;
    };
    // The last slot counts the "More" entry: 24 names on page 0 give 23, with more.
    const page_case cases[] = {
        {1, 0, 0, false},  {23, 0, 22, false}, {24, 0, 23, true},  {24, 1, 1, false},
        {45, 1, 22, false}, {46, 1, 23, true}, {46, 2, 1, false},
    };
    for (const page_case& c : cases) {
        const file_pages pages{c.names};
        EXPECT_EQ(pages.last_slot(c.page), c.last_slot) << c.names << " names, page " << c.page;
        EXPECT_EQ(pages.is_more(c.page, 23), c.more) << c.names << " names, page " << c.page;
    }
    EXPECT_EQ(file_pages{24}.name_at(1, 1), 23) << "the 24th name in slot 1 of page 1";
}

// The before and after snapshots must match cell for cell, so the menu has to restore everything
// it drew over. Esc with nothing chosen returns 0.
TEST_F(FileBrowserTest, MenuShowsTheNamesAndRestoresTheScreen) {
    std::strcpy(file, "PART.TXT");
    std::vector<video::cell> before(video::rows * video::columns);
    video::snapshot(before.data());
    open();
    ScreenThread::shows(35, 1, "<Esc> To Exit");
    ScreenThread::shows(item_column, 3, "File: PART.TXT");
    ScreenThread::shows(item_column, 4, "Cfg: <DEFAULT>");
    ScreenThread::shows(item_column, 7, "Create Or Edit G-Code File");
    ScreenThread::shows(item_column, 8, "Load Machine CFG File");
    screen->finish({key_esc});
    std::vector<video::cell> after(video::rows * video::columns);
    video::snapshot(after.data());
    EXPECT_EQ(after, before);
    EXPECT_EQ(result, 0);
}

TEST_F(FileBrowserTest, TwentyThreeProgramsFitOnePage) {
    programs(23);
    open();
    choose_item(0);
    shows_slot(0, "P00.TXT");
    shows_slot(11, "P11.TXT");
    shows_slot(12, "P12.TXT");
    shows_slot(22, "P22.TXT");
    // With 23 names nothing is left over, so slot 23 stays blank rather than holding "More".
    shows_slot(23, "             ");
    ScreenThread::press({key_up});  // to the last usable slot
    current_slot(22);
    screen->finish({key_esc, key_esc});
}

TEST_F(FileBrowserTest, TwentyFourProgramsTakeASecondPage) {
    programs(24);
    open();
    choose_item(0);
    shows_slot(23, "More Files...");
    // Up from slot 0 wraps to slot 23, "More", and Enter opens page 1, where the 24th program
    // (P23) is in slot 1.
    ScreenThread::press({key_up, key_enter});
    shows_slot(0, "Previous Files...");
    shows_slot(1, "P23.TXT");
    current_slot(0);
    ScreenThread::press({key_down});
    current_slot(1);
    ScreenThread::press({key_down});
    current_slot(0);  // past the last usable slot (1) back to 0
    ScreenThread::press({key_enter});
    shows_slot(0, "P00.TXT");
    shows_slot(23, "More Files...");
    screen->finish({key_esc, key_esc});
}

TEST_F(FileBrowserTest, RightAndLeftMoveAcrossColumnsToUsableSlots) {
    struct column_case {
        int names;
        int after_right;
    };
    // With 10 names the right column is empty, so Right from slot 5 stays there and Down reaches
    // 6. With 20 names Right goes to slot 17 on the same row and Down to 18. Left then brings both
    // back to the left column, at 6, and Down reaches 7.
    for (const column_case& c : {column_case{10, 5}, column_case{20, 17}}) {
        SCOPED_TRACE(c.names);
        // The folder is emptied each round so that the previous round's names don't add to this
        // one's.
        fs::remove_all("GCODE");
        fs::create_directory("GCODE");
        programs(c.names);
        open();
        choose_item(0);
        ScreenThread::press({key_down, key_down, key_down, key_down, key_down});
        current_slot(5);
        // each check follows a Down, so that it sees the key before it
        ScreenThread::press({key_right, key_down});
        current_slot(c.after_right + 1);
        ScreenThread::press({key_left, key_down});
        current_slot(7);
        screen->finish({key_esc, key_esc});
    }
}

TEST_F(FileBrowserTest, LoadFileAsksFirst) {
    programs(3);
    struct answer_case {
        int answer;
        const char* file;
        const char* program;
    };
    // Esc leaves no program loaded. Enter or Space loads slot 1 (P01.TXT) and sets `program` to
    // its path under GCODE.
    for (const answer_case& a : {answer_case{key_esc, "NONE", ""}, answer_case{key_enter, "P01.TXT", "GCODE/P01.TXT"},
                                 answer_case{key_space, "P01.TXT", "GCODE/P01.TXT"}}) {
        // Reset each round, since an earlier round loaded P01.TXT.
        std::strcpy(file, "NONE");
        program.clear();
        open();
        choose_item(0);
        ScreenThread::press({key_down, key_enter});
        ScreenThread::shows(dialog_left + 3, dialog_top + 2, "     Load File: P01.TXT");
        ScreenThread::shows(dialog_left + 3, dialog_top + 3, "<Enter> To Accept  <Esc> To Abort");
        // The outcomes expected below need the 'x' to neither accept nor abort the dialog.
        ScreenThread::press({'x', a.answer});
        // either answer ends the listing: the menu is back
        ScreenThread::shows(item_column, 3, std::string("File: ") + a.file);
        screen->finish({key_esc});
        EXPECT_STREQ(file, a.file);
        EXPECT_EQ(program, a.program);
        EXPECT_EQ(result, 0);
    }
}

TEST_F(FileBrowserTest, AChosenConfigurationReturnsOne) {
    TempFolder::write("CONFIG/MILL.CFG", "1\n");
    programs(1);
    open();
    choose_item(2);
    shows_slot(0, "MILL.CFG");
    // The first Enter picks MILL.CFG and the second accepts the dialog.
    ScreenThread::press({key_enter, key_enter});
    ScreenThread::shows(item_column, 4, "Cfg: MILL.CFG");
    // a program chosen afterwards does not take the answer back
    ScreenThread::press({key_up, key_up, key_enter, key_enter, key_enter});
    ScreenThread::shows(item_column, 3, "File: P00.TXT");
    screen->finish({key_esc});
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(config, "MILL.CFG");
    EXPECT_STREQ(file, "P00.TXT");
}

// GCODE exists but is empty, and CONFIG is removed, so item 0 meets an empty folder and item 2 a
// missing one.
TEST_F(FileBrowserTest, AnEmptyOrMissingFolderKeepsTheMenu) {
    fs::remove_all("CONFIG");
    for (int item : {0, 2}) {
        open();
        choose_item(item);
        ScreenThread::drained();
        // still the menu, nothing listed, and the next key is the menu's
        ScreenThread::press({key_down});
        ScreenThread::shows(item_column, 6, "Load G-Code File");
        // The first listing slot, at (24, 12), stays blank.
        EXPECT_EQ(screen_text::at(24, 12, 10), "          ");
        screen->finish({key_esc});
        EXPECT_EQ(result, 0);
        EXPECT_STREQ(file, "NONE");
    }
}

TEST_F(FileBrowserTest, NamesTooLongAreListedButRefused) {
    const std::string long_name = "A_NAME_OF_TWENTY_CHARS.TXT";
    TempFolder::write("GCODE/" + long_name, "");
    TempFolder::write("CONFIG/MY MILL.CFG", "1\n");
    open();
    choose_item(0);
    // The 26-character name shows as its first 16 characters and a '~'.
    shows_slot(0, "A_NAME_OF_TWENTY~");
    ScreenThread::press({key_enter});
    ScreenThread::shows(dialog_left + 3, dialog_top + 2, " This File Name Is Too Long");
    ScreenThread::press({'q', key_esc});
    ScreenThread::shows(item_column, 3, "File: NONE");
    // a configuration name with a blank would split in SETUP.INI
    ScreenThread::press({key_down, key_down, key_enter});
    shows_slot(0, "MY MILL.CFG");
    ScreenThread::press({key_enter});
    ScreenThread::shows(dialog_left + 3, dialog_top + 2, " Unusable Configuration Name");
    ScreenThread::press({'q', key_esc});
    screen->finish({key_esc});
    EXPECT_STREQ(file, "NONE");
    EXPECT_STREQ(config, "<DEFAULT>");
    EXPECT_EQ(result, 0);
}

// Expected to drop a wrong extension, an extension that isn't last, a bare ".TXT", a name holding
// a newline and a folder, and to sort the rest. A missing folder lists nothing.
TEST_F(FileBrowserTest, ListingMatchesAnyCaseSortsAndSkipsWhatCannotBeShown) {
    for (const char* name : {"b.txt", "A.TXT", "c.Txt", "notes.md", "x.TXT.bak", ".TXT", "bad\nname.TXT", "a2.TXT"})
        TempFolder::write(std::string("GCODE/") + name, "");
    fs::create_directory("GCODE/DIR.TXT");
    EXPECT_EQ(launch::names_in_folder("GCODE", ".TXT"), (std::vector<std::string>{"A.TXT", "a2.TXT", "b.txt", "c.Txt"}));
    EXPECT_TRUE(launch::names_in_folder("MISSING", ".TXT").empty());
}

// ---- the editor ------------------------------------------------------------------
class EditorTest : public FileBrowserTest {
protected:
    // PATH is reduced to this test's bin/, so the only editors found are the scripts written
    // there. The `visual` and `editor` members keep VISUAL and EDITOR unset.
    void SetUp() override {
        FileBrowserTest::SetUp();
        fs::create_directory("bin");
        // the editors of this test and nothing else (the scripts use only
        // the shell's own commands)
        path.emplace("PATH", (folder.path() + "/bin").c_str());
    }
    // A script named `name` in bin/ that appends `line` to its last argument
    // (or to NOARG when it has none) in the folder it runs in.
    static void editor_script(const std::string& name, const std::string& line, int exit_status = 0) {
        const std::string path = "bin/" + name;
        TempFolder::write(path, "#!/bin/sh\nfor f in \"$@\"; do :; done\necho \"" + line +
                                    "\" >> \"${f:-NOARG}\"\nexit " + std::to_string(exit_status) + "\n");
        // Without the execute bit the script cannot start. `exit_status` sets what the program
        // sees the editor return.
        chmod(path.c_str(), 0755);
    }
    std::optional<ScopedEnv> path;
    ScopedEnv visual{"VISUAL", nullptr};
    ScopedEnv editor{"EDITOR", nullptr};
};

TEST_F(EditorTest, TheFirstEditorThatStartsEditsTheProgramInGcode) {
    struct editor_case {
        const char* visual;
        const char* editor;
        const char* scripts;  // scripts present in bin/: v, x, edit, e
        const char* line;     // which editor wrote
    };
    const editor_case cases[] = {
        {"v", "x", "vxe", "v"},          // $VISUAL first
        {nullptr, "x --flag", "vxe", "x"},  // then $EDITOR, split into words
        {"missing", "x", "vxe", "x"},    // a command that cannot start falls through
        {nullptr, nullptr, "vxE", "edit"},
        {nullptr, "", "vxe", "e"},       // "edit" missing: "e"
    };
    // Letters in `scripts`: 'v' and 'x' write scripts of those names, 'E' writes "edit" and 'e'
    // writes "e". With "vxe", "edit" is absent, so case five falls through to "e".
    for (const editor_case& c : cases) {
        SCOPED_TRACE(c.line);
        fs::remove_all("bin");
        fs::create_directory("bin");
        for (char s : std::string(c.scripts)) {
            if (s == 'v') editor_script("v", "v");
            if (s == 'x') editor_script("x", "x");
            if (s == 'E') editor_script("edit", "edit");
            if (s == 'e') editor_script("e", "e");
        }
        // These shadow the fixture's members for one round and are destroyed at its end, so the
        // variables are unset again before the next case.
        ScopedEnv v("VISUAL", c.visual), e("EDITOR", c.editor);
        TempFolder::write("GCODE/PART.TXT", "G0 X1\n");
        std::strcpy(file, "PART.TXT");
        program = "GCODE/PART.TXT";
        open();
        choose_item(1);
        ScreenThread::drained();
        screen->finish({key_esc});
        // The script appends to its last argument, so this line shows which editor ran and that it
        // was given PART.TXT.
        EXPECT_EQ(TempFolder::read("GCODE/PART.TXT"), std::string("G0 X1\n") + c.line + "\n");
        EXPECT_STREQ(file, "PART.TXT");
        EXPECT_FALSE(fs::exists("PART.TXT")) << "the editor ran inside GCODE/";
    }
}

TEST_F(EditorTest, WithoutAProgramItAsksForANewName) {
    editor_script("edit", "new");
    open();
    choose_item(1);
    // Esc at the name starts nothing
    ScreenThread::shows(dialog_left + 3, dialog_top + 2, "Enter New Program Name:");
    ScreenThread::press({key_esc});
    ScreenThread::shows(dialog_left + 3, dialog_top + 2, std::string(23, ' '));
    ScreenThread::press({key_enter});
    ScreenThread::shows(dialog_left + 3, dialog_top + 2, "Enter New Program Name:");
    // The '.' is dropped and ".TXT" is added, giving new1.TXT. The missing NOARG file shows the
    // editor was given that name.
    ScreenThread::type("new.1");  // the point is no letter or digit
    ScreenThread::press({key_enter});
    ScreenThread::shows(item_column, 3, "File: new1.TXT");
    screen->finish({key_esc});
    EXPECT_EQ(TempFolder::read("GCODE/new1.TXT"), "new\n");
    EXPECT_FALSE(fs::exists("GCODE/NOARG"));
    EXPECT_STREQ(file, "new1.TXT");
    EXPECT_EQ(program, "GCODE/new1.TXT");
}

// The loaded program is edited where it lies, not a new one of its name in
// GCODE/.
TEST_F(EditorTest, AProgramFromElsewhereIsEditedWhereItLies) {
    editor_script("edit", "edited");
    fs::create_directory("parts");
    TempFolder::write("parts/BRACKET.TXT", "G0 X1\n");
    std::strcpy(file, "BRACKET.TXT");
    // An absolute path outside GCODE; the editor must write there, and `program` must come back
    // unchanged.
    program = fs::absolute("parts/BRACKET.TXT").string();
    const std::string loaded = program;
    open();
    choose_item(1);
    ScreenThread::drained();
    screen->finish({key_esc});
    EXPECT_EQ(TempFolder::read("parts/BRACKET.TXT"), "G0 X1\nedited\n");
    EXPECT_FALSE(fs::exists("GCODE/BRACKET.TXT"));
    EXPECT_STREQ(file, "BRACKET.TXT");
    EXPECT_EQ(program, loaded);
}

TEST_F(EditorTest, AnEditorThatFailsLeavesTheScreenWorking) {
    // The script still appends "bad" before it exits with 3, and the menu must still answer Up
    // afterwards.
    editor_script("edit", "bad", 3);
    TempFolder::write("GCODE/PART.TXT", "");
    std::strcpy(file, "PART.TXT");
    program = "GCODE/PART.TXT";
    open();
    choose_item(1);
    ScreenThread::press({key_up});
    ScreenThread::shows(item_column, 6, "Load G-Code File");
    screen->finish({key_esc});
    EXPECT_STREQ(file, "PART.TXT");
    EXPECT_EQ(TempFolder::read("GCODE/PART.TXT"), "bad\n");
}

TEST_F(EditorTest, NoEditorAtAllShowsHelpTopicFifty) {
    TempFolder::write("help.hlp", "HelpTopic50\nName your editor in EDITOR.\n|");
    TempFolder::write("GCODE/PART.TXT", "");
    std::strcpy(file, "PART.TXT");
    program = "GCODE/PART.TXT";
    open();
    choose_item(1);
    bool shown = false;
    // Polls every screen row for up to 1500 rounds of 2 ms, about three seconds. The help text may
    // appear anywhere on the screen.
    for (int i = 0; i < 1500 && !shown; ++i) {
        for (int row = 1; row <= video::rows && !shown; ++row)
            shown = screen_text::row(row).find("Name your editor in EDITOR.") != std::string::npos;
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(shown);
    // One Esc closes the help and the second leaves the menu.
    screen->finish({key_esc, key_esc});
    EXPECT_STREQ(file, "PART.TXT");
}

}  // namespace
