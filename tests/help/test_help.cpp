/*
 * Tests of the help viewer: each test writes a help file into a temporary folder, opens a topic on
 * a thread of its own, feeds keys through the console queue and polls the screen cells until the
 * text window matches the expected rows. SetUp paints the screen and sets a window, an attribute
 * and a cursor that the viewer must give back, and TearDown presses Esc and joins the thread, so
 * no viewer outlives its test. A topic starts at its "HelpTopicN" marker and ends at a "|" or at
 * the end of the file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_folder.h"
#include "../utilities/screen_text.h"
#include "help/help.h"
#include "platform/keys.h"
#include "utilities/utilities.h"

namespace {

using namespace std::chrono_literals;

// The viewer runs on its own thread as the console would run it, fed with
// keys through the console's queue; the test watches the screen cells.
class HelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keys left in the queue by an earlier test would otherwise reach this viewer.
        keys::clear_console_keys();
        video::reset();
        // Dots in attribute 0x07 on every cell make any cell the viewer leaves changed show up in
        // the snapshot comparison.
        for (int row = 1; row <= video::rows; ++row)
            for (int col = 1; col <= video::columns; ++col) video::poke(col, row, '.', 0x07);
        video::window(5, 5, 30, 12);
        video::text_attr(0x1E);
        video::go_to(3, 2);
    }
    void TearDown() override {
        // Esc is pushed before the queue is cleared, so the viewer still sees it.
        close();
        keys::clear_console_keys();
    }
    void open(int topic) {
        // A joinable std::thread that is destroyed calls std::terminate, so every open must be
        // matched by close.
        viewer = std::thread([topic] { help(topic); });
    }
    void close() {
        // close runs twice when a test closes the viewer itself, because TearDown closes too; the
        // second call returns here, since joining a thread that is not joinable throws.
        if (!viewer.joinable()) return;
        keys::push_console_key(key_esc);
        viewer.join();
    }
    static void press(int k) { keys::push_console_key(k); }

    // The ten rows of the text window (columns 13 to 68, rows 9 to 18).
    static std::vector<std::string> page() {
        std::vector<std::string> rows;
        for (int r = 9; r <= 18; ++r) rows.push_back(screen_text::at(13, r, 56));
        return rows;
    }
    static std::vector<std::string> expected(std::vector<std::string> lines) {
        // Pads to ten rows of 56 columns, so {"five"} is compared with one line and nine blank
        // rows.
        lines.resize(10);
        for (auto& l : lines) l.resize(56, ' ');
        return lines;
    }
    // Waits until the window shows `lines` (a page drawn whole), or fails.
    static bool shows(const std::vector<std::string>& lines) {
        auto want = expected(lines);
        // The viewer draws on its own thread, so the window is read every millisecond for up to
        // three seconds; a page drawn only in part just fails one comparison.
        for (auto until = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(1ms))
            if (page() == want) return true;
        // Each row is framed by bars so that trailing spaces show in the failure message.
        ADD_FAILURE() << "window shows:\n" << [] {
            std::string s;
            for (auto& r : page()) s += "|" + r + "|\n";
            return s;
        }();
        return false;
    }
    static std::vector<std::string> numbered(int first, int last) {
        std::vector<std::string> lines;
        for (int i = first; i <= last; ++i) lines.push_back("line " + std::to_string(i));
        return lines;
    }
    static std::string topic_text(int first, int last) {
        std::string text;
        // Each line is preceded by a newline, so the text appended to "HelpTopic7" leaves the
        // marker on its own line; topic_text(1, 2) is "\nline 1\nline 2".
        for (auto& l : numbered(first, last)) text += "\n" + l;
        return text;
    }

    TempFolder folder;
    std::thread viewer;
};

TEST_F(HelpTest, FrameTitlesAndTheScreenPutBack) {
    TempFolder::write("help.hlp", "HelpTopic1\nFirst line\nSecond line\n|");
    std::vector<video::cell> before(80 * 25);
    // The whole 80 by 25 screen is saved, so the test can check that closing the viewer puts every
    // cell back.
    video::snapshot(before.data());
    open(1);
    ASSERT_TRUE(shows({"First line", "Second line"}));
    EXPECT_EQ(screen_text::at(34, 6, 13), "<Esc> To Exit");
    EXPECT_EQ(screen_text::at(31, 7, 19), "\x18, \x19, PgUp, or PgDn");
    EXPECT_EQ(screen_text::character(12, 8), 218);
    EXPECT_EQ(screen_text::character(69, 19), 217);
    EXPECT_EQ(screen_text::attribute(12, 8), 0x40);
    EXPECT_EQ(screen_text::attribute(69, 19), 0x4F);
    EXPECT_TRUE(screen_text::all_attr(13, 9, 56, 0x4F));
    EXPECT_EQ(screen_text::attribute(11, 6) >> 4, 4);
    EXPECT_EQ(screen_text::character(10, 6), '.');
    close();
    std::vector<video::cell> after(80 * 25);
    video::snapshot(after.data());
    EXPECT_EQ(after, before);
    EXPECT_EQ(video::text_attribute(), 0x1E);
    EXPECT_EQ(video::where_x(), 3);
    EXPECT_EQ(video::where_y(), 2);
}

TEST_F(HelpTest, MarkersMatchWholeWordsOnly) {
    std::string long_word(100, 'x');
    // "HelpTopic50", the marker glued to the long word and "HelpTopic5x" each contain "HelpTopic5"
    // but are not the whole word, so only the marker on its own line may match.
    TempFolder::write("help.hlp", "HelpTopic50\nfifty\n|\n" + long_word + "HelpTopic5 HelpTopic5x\nnot me\n|" +
                                      long_word + "\nHelpTopic5\nfive\n|\nHelpTopic6\nsix\n|");
    open(5);
    EXPECT_TRUE(shows({"five"}));
}

TEST_F(HelpTest, LastTopicWithoutBarRunsToTheEndOfTheFile) {
    TempFolder::write("help.hlp", "HelpTopic1\none\n|\nHelpTopic2\ntwo\nand more");
    open(2);
    EXPECT_TRUE(shows({"two", "and more"}));
}

TEST_F(HelpTest, MissingFileOrTopicShowsNothingAndReadsNoKey) {
    std::vector<video::cell> before(80 * 25), after(80 * 25);
    video::snapshot(before.data());
    // This key is still waiting after both calls, which shows that neither call read a key.
    press('x');
    help(3);  // no file
    TempFolder::write("help.hlp", "HelpTopic1\none\n|");
    help(3);  // no topic
    video::snapshot(after.data());
    EXPECT_EQ(after, before);
    EXPECT_TRUE(keys::key_waiting());
}

// A FIFO under the help file's name was opened for reading and waited on
// for ever: F1 hung the console.
TEST_F(HelpTest, HelpFileThatIsNoPlainFileShowsNothing) {
    ASSERT_EQ(mkfifo("help.hlp", 0600), 0);
    // std::async lets a viewer that blocks be timed out instead of hanging the test.
    auto shown = std::async(std::launch::async, [] { help(1); });
    if (shown.wait_for(5s) != std::future_status::ready) {
        // Opening the write end lets a blocked open of the read end return, so the future's
        // destructor, which waits for the task, can finish.
        TempFolder::write("help.hlp", "");  // the other end, so that the reader can end
        FAIL() << "the help viewer waited on a FIFO";
    }
}

TEST_F(HelpTest, ScrollingByLineAndPageStopsAtBothEnds) {
    TempFolder::write("help.hlp", "HelpTopic7" + topic_text(1, 25) + "\n|");
    open(7);
    ASSERT_TRUE(shows(numbered(1, 10)));
    press(key_up);  // at the first line: stays
    press(key_down);
    ASSERT_TRUE(shows(numbered(2, 11)));
    press(key_pgdn);  // the line after the last shown one comes to the top
    ASSERT_TRUE(shows(numbered(12, 21)));
    press(key_pgdn);
    ASSERT_TRUE(shows(numbered(22, 25)));
    press(key_pgdn);  // nothing follows: neither key moves
    press(key_down);
    press(key_up);
    ASSERT_TRUE(shows(numbered(21, 25)));
    press(key_pgup);
    // PgUp moves the top back by ten lines, from 21 to 11.
    ASSERT_TRUE(shows(numbered(11, 20)));
    press(key_pgup);
    ASSERT_TRUE(shows(numbered(1, 10)));
    press('q');  // other keys change nothing
    press(key_down);
    EXPECT_TRUE(shows(numbered(2, 11)));
}

TEST_F(HelpTest, DownMovesOnlyWhileTextFollowsThePage) {
    TempFolder::write("help.hlp", "HelpTopic7" + topic_text(1, 11) + "\n|");
    open(7);
    ASSERT_TRUE(shows(numbered(1, 10)));
    press(key_down);
    ASSERT_TRUE(shows(numbered(2, 11)));
    press(key_down);  // the last line is shown already
    press(key_up);
    EXPECT_TRUE(shows(numbered(1, 10)));
}

TEST_F(HelpTest, LongLinesContinueOnTheNextRow) {
    std::string long_line = std::string(56, 'a') + "bbbb";
    TempFolder::write("help.hlp", "HelpTopic2\n" + long_line + "\nnext\n|");
    open(2);
    EXPECT_TRUE(shows({std::string(56, 'a'), "bbbb", "next"}));
}

TEST_F(HelpTest, AnOversizedTopicIsCutNotOverrun) {
    std::string text = "HelpTopic9\nstart";
    // Four thousand lines are appended; only the first page is checked, and 500 PgDn presses
    // followed by close must finish.
    for (int i = 0; i < 4000; ++i) text += "\nabcdefghij";
    TempFolder::write("help.hlp", text + "\n|");
    open(9);
    ASSERT_TRUE(shows({"start", "abcdefghij", "abcdefghij", "abcdefghij", "abcdefghij", "abcdefghij",
                       "abcdefghij", "abcdefghij", "abcdefghij", "abcdefghij"}));
    for (int i = 0; i < 500; ++i) press(key_pgdn);
    close();
}

// The shipped help file answers every topic number a screen asks for.
TEST(HelpFile, ShippedFileHasEveryTopic) {
    std::string text = TempFolder::read(std::string(QUILLON_SHIPPED_DIR) + "/help.hlp");
    ASSERT_FALSE(text.empty());
    // Every topic from 1 to 54 needs its marker followed by a newline.
    for (int n = 1; n <= 54; ++n) {
        std::string marker = "HelpTopic" + std::to_string(n) + "\n";
        EXPECT_NE(text.find(marker), std::string::npos) << n;
    }
}

}  // namespace
