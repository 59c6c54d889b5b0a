// The setup menu: the password at the door, the list-screen pattern, the
// password change, the factory settings, and the saves with their questions.
#include <chrono>

#include "setup_screen_fixture.h"

namespace {

// Screen positions of the menu's texts.
constexpr int menu_x = 24;               // the ten lines, rows 5 to 14
constexpr int password_x = 30;           // "Password:" box row 6, screen row 13
constexpr int dialog_x = dialog_left + 3;  // standard dialog box, rows 21 and 22

class SetupMenuTest : public SetupScreenTest {
protected:
    void SetUp() override {
        SetupScreenTest::SetUp();
        // a configuration of its own, not on disk yet: the menu starts from the live values
        std::strcpy(r.s.file, "MILL.CFG");
        std::strcpy(r.s.password, "none");
    }
    std::function<void()> menu() {
        return [this] { setup(&r.h, &r.s); };
    }
    // The Down presses that highlight menu line `line` from line 0.
    static void go_to_line(int line) {
        for (int i = 0; i < line; ++i) type({key_down});
    }
    static std::string config(const char* name) { return TempFolder::read(std::string("CONFIG/") + name); }
    static std::string line96(const char* name) { return lines_of(config(name))[95]; }
    bool menu_open() { return shows(menu_x, 5, "Port Settings"); }
};

TEST_F(SetupMenuTest, WithoutAPasswordTheMenuOpensAtOnceAndEscLeavesIt) {
    std::vector<video::cell> before(video::rows * video::columns);
    video::snapshot(before.data());
    start(menu());
    ASSERT_TRUE(menu_open());
    EXPECT_TRUE(shows(35, 1, "<Esc> To Exit"));
    EXPECT_TRUE(shows(menu_x, 3, "Cfg: MILL.CFG"));
    EXPECT_TRUE(shows(menu_x, 14, "Exit Without Saving"));
    type({key_esc});
    finish();
    std::vector<video::cell> after(video::rows * video::columns);
    video::snapshot(after.data());
    EXPECT_EQ(after, before) << "the console's screen is back";
    EXPECT_FALSE(std::filesystem::exists("CONFIG"));
}

TEST_F(SetupMenuTest, HighlightWrapsAndF1ShowsTheLinesTopic) {
    start(menu());
    ASSERT_TRUE(menu_open());
    constexpr int brown_on_grey = 6 * 16 + 1, grey = 7 * 16 + 1;
    EXPECT_TRUE(attribute_is(menu_x, 5, brown_on_grey));
    type({key_up});
    EXPECT_TRUE(attribute_is(menu_x, 14, brown_on_grey)) << "from the first line to the last";
    EXPECT_EQ(screen_text::attribute(menu_x, 5), grey);
    type({'x', key_left, key_f1});
    EXPECT_TRUE(anywhere("TOPIC 11")) << "the help topic of Exit Without Saving";
    type({key_esc, key_down});
    EXPECT_TRUE(attribute_is(menu_x, 5, brown_on_grey)) << "from the last line to the first";
    type({key_esc});
}

std::string sealed(const char* word) {
    char stored[sizeof soft_setup::password] = {};
    std::strcpy(stored, word);
    EXPECT_TRUE(seal_password(stored, sizeof stored));
    return stored;
}

// The door: the word is typed masked; a right word opens the menu, Esc
// goes back silently, an empty or wrong one is refused after 2 seconds.
TEST_F(SetupMenuTest, PasswordAtTheDoor) {
    enum outcome { opens, refused, silent };
    struct door_case {
        std::string stored;
        const char* typed;
        int end_key;
        outcome result;
    };
    const door_case cases[] = {
        {"tamarind", "tamarind", key_enter, opens},
        {sealed("tamarind"), "tamarind", key_space, opens},
        {sealed("tamarind"), "Tamarind", key_enter, refused},
        {"tamarind", "tamarin", key_enter, refused},
        {"tamarind", "", key_enter, refused},
        {"tamarind", "tam", key_esc, silent},
    };
    for (const door_case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " for " + c.stored);
        std::strcpy(r.s.password, c.stored.c_str());
        const soft_setup before = r.s;
        video::reset();
        start(menu());
        ASSERT_TRUE(shows(password_x, 13, "Password:"));
        EXPECT_TRUE(shows(password_x, 11, "Cfg: MILL.CFG"));
        type_text(c.typed);
        EXPECT_TRUE(shows(40, 13, std::string(std::strlen(c.typed), '*') + " ")) << "masked";
        const auto typed_at = std::chrono::steady_clock::now();
        type({c.end_key});
        if (c.result == opens) {
            EXPECT_TRUE(menu_open());
            type({key_esc});
        }
        if (c.result == refused) {
            EXPECT_TRUE(shows(33, 12, "Invalid Password"));
        }
        finish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - typed_at).count();
        if (c.result == refused) {
            EXPECT_GE(seconds, 2.0);
        }
        EXPECT_FALSE(anywhere("Invalid Password", 0));
        EXPECT_FALSE(anywhere("Password:", 0)) << "the screen is back";
        EXPECT_EQ(std::memcmp(&before, &r.s, sizeof before), 0);
    }
}

TEST_F(SetupMenuTest, AWrongPasswordThreeTimesTakesTwoSecondsEach) {
    std::strcpy(r.s.password, sealed("tamarind").c_str());
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto begin = std::chrono::steady_clock::now();
        run(menu(), {'g', 'u', 'e', 's', 's', key_enter});
        EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), 2.0) << attempt;
    }
}

// Changing the password twice asks for both words both times; differing
// words are both asked again, an empty entry is asked again in place. The
// new word is kept as its digest.
TEST_F(SetupMenuTest, ChangingThePasswordTwiceInOneVisit) {
    start(menu());
    ASSERT_TRUE(menu_open());
    go_to_line(5);
    type({key_enter});
    ASSERT_TRUE(shows(28, 19, "New Password:"));
    EXPECT_TRUE(shows(28, 21, "Confirm:"));
    type_text("abc");
    type({key_enter});
    type_text("abd");
    type({key_enter});
    EXPECT_TRUE(shows(43, 19, std::string(9, ' '))) << "both fields cleared";
    EXPECT_TRUE(shows(43, 21, std::string(9, ' ')));
    type_text("abc");
    type({key_enter});
    type_text("abc");
    type({key_enter});
    ASSERT_TRUE(menu_open());
    EXPECT_STREQ(r.s.password, "none") << "the live record waits for a save";
    type({key_enter});  // Change Password again: the highlight stayed on it
    ASSERT_TRUE(shows(28, 19, "New Password:"));
    type({key_enter});
    type_text("xyz");
    type({key_enter, key_enter});
    type_text("xyz");
    type({key_enter});
    type({key_down, key_down, key_enter});  // Save As
    type_text("MILL");
    type({key_enter, key_esc});
    finish();
    ASSERT_TRUE(password_is_digest(r.s.password));
    EXPECT_TRUE(password_matches(r.s.password, "xyz"));
    EXPECT_FALSE(password_matches(r.s.password, "abc"));
    EXPECT_STREQ(line96("MILL.CFG").c_str(), r.s.password);
}

TEST_F(SetupMenuTest, EscInAPasswordFieldKeepsThePassword) {
    for (bool in_confirmation : {false, true}) {
        if (in_confirmation)
            run(menu(), {key_down, key_down, key_down, key_down, key_down, key_enter, 'a', key_enter, key_esc, key_esc});
        else
            run(menu(), {key_down, key_down, key_down, key_down, key_down, key_enter, key_esc, key_esc});
        EXPECT_STREQ(r.s.password, "none");
        EXPECT_FALSE(std::filesystem::exists("CONFIG")) << "no change, no question";
    }
}

TEST_F(SetupMenuTest, NoneAsTheNewPasswordRemovesThePrompt) {
    std::strcpy(r.s.password, "tamarind");
    type_text("tamarind");
    type({key_enter});
    go_to_line(5);
    type({key_enter, 'n', 'o', 'n', 'e', key_enter, 'n', 'o', 'n', 'e', key_enter});
    type({key_down, key_down, key_down, key_enter, key_enter, key_esc});  // Save, accepted
    start(menu());
    finish();
    EXPECT_STREQ(r.s.password, "none");
    EXPECT_EQ(line96("MILL.CFG"), "none");
    run(menu(), {key_esc});  // no prompt: Esc leaves the menu itself
}

// A plain word from an older file opens the menu and goes to disk as its
// digest at the next save.
TEST_F(SetupMenuTest, AnOldPlainWordIsAcceptedAndSavedAsItsDigest) {
    std::strcpy(r.s.password, "tamarind");
    type_text("tamarind");
    type({key_enter});
    go_to_line(8);
    type({key_enter});
    start(menu());
    ASSERT_TRUE(shows(dialog_x, 21, "   Save File To: MILL.CFG"));
    EXPECT_TRUE(shows(dialog_x, 22, "<Enter> To Accept  <Esc> To Abort"));
    type({key_enter, key_esc});
    finish();
    const std::string stored = line96("MILL.CFG");
    EXPECT_TRUE(password_is_digest(stored.c_str())) << stored;
    EXPECT_TRUE(password_matches(stored.c_str(), "tamarind"));
    EXPECT_EQ(config("MILL.CFG").find("tamarind"), std::string::npos);
    EXPECT_STREQ(r.s.password, stored.c_str());
}

// The factory configuration is never overwritten: Save acts as Save As.
TEST_F(SetupMenuTest, SaveOnTheDefaultConfigurationOpensSaveAs) {
    std::strcpy(r.s.file, "<DEFAULT>");
    std::strcpy(r.s.password, "tamarind");  // as DEFAULTS.DEF gave it
    const std::string defaults = TempFolder::read("DEFAULTS.DEF");
    type_text("tamarind");
    type({key_enter});
    go_to_line(8);
    type({key_enter});
    start(menu());
    ASSERT_TRUE(shows(29, 21, "Save As:"));
    type_text("a/b.c");  // only letters and digits reach the name
    type({key_enter, key_esc});
    finish();
    EXPECT_STREQ(r.s.file, "abc.CFG");
    EXPECT_EQ(lines_of(config("abc.CFG"))[96], "abc.CFG");
    EXPECT_EQ(TempFolder::read("DEFAULTS.DEF"), defaults);
}

TEST_F(SetupMenuTest, SaveAsAsksBeforeReplacingAFile) {
    std::filesystem::create_directory("CONFIG");
    Records other;
    std::strcpy(other.s.file, "MILL.CFG");
    std::strcpy(other.s.password, "none");
    other.h.x_per_step = 0.0025f;
    ASSERT_TRUE(save_setup(&other.h, &other.s, "MILL.CFG"));
    const std::string kept = config("MILL.CFG");
    std::strcpy(r.s.file, "LATHE.CFG");
    go_to_line(7);
    type({key_enter, 'M', 'I', 'L', 'L', key_enter});
    start(menu());
    ASSERT_TRUE(shows(dialog_x, 21, "   Replace File: MILL.CFG?"));
    EXPECT_TRUE(shows(dialog_x, 22, "<Enter> To Accept  <Esc> To Abort"));
    type({key_esc});
    ASSERT_TRUE(shows(menu_x, 3, "Cfg: LATHE.CFG")) << "the name stays";
    EXPECT_EQ(config("MILL.CFG"), kept);
    EXPECT_STREQ(r.s.file, "LATHE.CFG");
    type({key_enter, 'M', 'I', 'L', 'L', key_enter});
    ASSERT_TRUE(shows(dialog_x, 21, "   Replace File: MILL.CFG?"));
    type({key_space, key_esc});
    finish();
    EXPECT_STREQ(r.s.file, "MILL.CFG");
    EXPECT_EQ(lines_of(config("MILL.CFG"))[33], "1.000000e-02") << "replaced by the menu's copy";
}

// The file screen lists names without regard to case: a name that differs
// only in case is the same configuration, asked about and kept by its name.
TEST_F(SetupMenuTest, SaveAsANameInAnotherCaseReplacesThatFile) {
    std::filesystem::create_directory("CONFIG");
    TempFolder::write("CONFIG/Ab3xlong.CFG", "old\n");
    go_to_line(7);
    type({key_enter});
    type_text("AB3XLONG");
    type({key_enter});
    start(menu());
    ASSERT_TRUE(shows(dialog_x, 21, "   Replace File: Ab3xlong.CFG?"));
    type({key_enter, key_esc});
    finish();
    EXPECT_STREQ(r.s.file, "Ab3xlong.CFG");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("CONFIG")) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"Ab3xlong.CFG"});
    EXPECT_EQ(line96("Ab3xlong.CFG"), "none");
}

TEST_F(SetupMenuTest, ExitWithoutSavingAsksOnlyAfterAChange) {
    const Records before = r;
    run(menu(), {key_up, key_enter});  // Exit Without Saving, nothing changed
    EXPECT_TRUE(same_bytes(r, before));

    // a step on the bit screen is a change; Esc on the question drops it
    type({key_down, key_enter, key_enter, key_esc});
    type({key_esc});
    start(menu());
    ASSERT_TRUE(shows(dialog_x, 21, "  Save Changes To: MILL.CFG"));
    type({key_esc});
    finish();
    EXPECT_TRUE(same_bytes(r, before));
    EXPECT_FALSE(std::filesystem::exists("CONFIG"));

    // Enter goes on to Save with its own question, then back to the menu
    type({key_down, key_enter, key_enter, key_esc, key_esc, key_enter});
    start(menu());
    ASSERT_TRUE(shows(dialog_x, 21, "   Save File To: MILL.CFG"));
    type({key_enter});
    ASSERT_TRUE(menu_open());
    type({key_esc});
    finish();
    EXPECT_EQ(r.h.x_pdir, 0);
    EXPECT_EQ(lines_of(config("MILL.CFG"))[29], "0");
}

TEST_F(SetupMenuTest, LoadDefaultSettingsKeepsThePasswordAndTheName) {
    std::strcpy(r.s.password, sealed("mill").c_str());
    r.h.x_per_step = 0.0025f;
    r.s.time = 60;
    type_text("mill");
    type({key_enter});
    go_to_line(6);
    type({key_enter});
    start(menu());
    ASSERT_TRUE(shows(dialog_x, 21, "     Load Default Settings"));
    type({'x', key_enter, key_down, key_down, key_enter, key_enter, key_esc});  // then Save
    finish();
    const auto lines = lines_of(config("MILL.CFG"));
    EXPECT_EQ(lines[33], "1.000000e-02");
    EXPECT_EQ(lines[71], "1");
    EXPECT_EQ(lines[95], r.s.password);
    EXPECT_TRUE(password_matches(lines[95].c_str(), "mill"));
    EXPECT_EQ(lines[96], "MILL.CFG");
}

// A file that cannot be written is told; the live records have the edits.
TEST_F(SetupMenuTest, AFailedSaveIsToldInARedBox) {
    TempFolder::write("CONFIG", "a file where the folder belongs");
    type({key_down, key_enter, key_enter, key_esc});  // a change on the bit screen
    go_to_line(6);  // from the bit line to Save As
    type({key_enter, 'N', 'E', 'W', key_enter});
    start(menu());
    ASSERT_TRUE(shows(dialog_x, 21, "Not Saved: NEW.CFG"));
    EXPECT_EQ(screen_text::attribute(dialog_x, 21) >> 4, 4) << "red";
    type({key_enter});
    ASSERT_TRUE(menu_open());
    type({key_esc});
    ASSERT_TRUE(shows(dialog_x, 21, "  Save Changes To: NEW.CFG")) << "the edits still count as unsaved";
    type({key_esc});
    finish();
    EXPECT_STREQ(r.s.file, "NEW.CFG");
    EXPECT_EQ(r.h.x_pdir, 0);
}

}  // namespace
