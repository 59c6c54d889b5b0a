#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <random>
#include <sstream>
#include <vector>

#include "../support/settings_text.h"
#include "../support/temp_folder.h"

namespace {

// The lines a configuration file is written with: the version, the fields,
// the step polarity and the step pulse.
constexpr size_t file_lines = 99;

// The lines of the shipped DEFAULTS.DEF, which is the factory configuration.
std::vector<std::string> factory_lines() {
    return lines_of(TempFolder::read(std::string(QUILLON_SHIPPED_DIR) + "/DEFAULTS.DEF"));
}

// Records that differ from the factory ones in every kind of field.
Records unusual_records() {
    Records r;
    r.h.x_sbit = 2, r.h.y_sbit = 1, r.h.port = 632, r.h.act_step = 0, r.h.e_trip = 0, r.h.a_pdir = 0;
    r.h.x_per_step = 0.0025f, r.h.accel_z = 37.5f, r.h.back_y = 0.004f, r.h.len_x = 123.456f;
    r.h.vel_y = 2.5f, r.h.h_spd_z = 0.25f;
    r.s.update_after = 1, r.s.a_status = 1, r.s.a_follow = 2, r.s.limit = 1, r.s.e_stop = 2;
    r.s.time = 60, r.s.a_label = 'C', r.s.a_units = 3, r.s.home_y = 1, r.s.speed_inc = 0.05f;
    r.s.fjog_x = 1.5f, r.s.sjog_y = 0.5f;
    std::strcpy(r.s.io2_label, "SPN");
    std::strcpy(r.s.password, "abc123");
    std::strcpy(r.s.file, "MILL.CFG");
    apply_speed_limits(&r.h, &r.s);
    return r;
}

class ConfigFile : public ::testing::Test {
protected:
    TempFolder folder;
};

}  // namespace

TEST_F(ConfigFile, WriterProducesTheExactFactoryText) {
    Records r;
    std::strcpy(r.s.password, factory_lines()[95].c_str());  // the digest DEFAULTS.DEF ships
    std::string written;
    ASSERT_TRUE(setup_file_text(&r.h, &r.s, &written));
    EXPECT_EQ(written, join(factory_lines(), file_lines));
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), static_cast<long>(file_lines));
    EXPECT_EQ(written.find('\r'), std::string::npos);
}

// No file the program saves holds a plain password: a plain word (from an
// older file) goes to disk as its digest, "none" as it stands. A file the
// save creates is its owner's alone; one that exists keeps its mode.
TEST_F(ConfigFile, ASavedPasswordIsADigestInAPrivateFile) {
    std::filesystem::create_directory("CONFIG");
    const mode_t previous = umask(022);
    for (const char* name : {"SETUP.INI", "OLD.CFG"}) {
        SCOPED_TRACE(name);
        const std::string path = std::strcmp(name, "SETUP.INI") == 0 ? name : std::string("CONFIG/") + name;
        Records r;
        std::strcpy(r.s.password, "tamarind");
        ASSERT_TRUE(save_setup(&r.h, &r.s, name));
        EXPECT_STREQ(r.s.password, "tamarind") << "the records keep their word";
        std::vector<std::string> lines = lines_of(TempFolder::read(path));
        ASSERT_EQ(lines.size(), file_lines);
        EXPECT_TRUE(password_is_digest(lines[95].c_str())) << lines[95];
        EXPECT_TRUE(password_matches(lines[95].c_str(), "tamarind"));
        lines[95] = factory_lines()[95];
        EXPECT_EQ(join(lines, file_lines), join(factory_lines(), file_lines)) << "every other line as it was";
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        std::strcpy(r.s.password, "none");
        ASSERT_TRUE(save_setup(&r.h, &r.s, name));
        EXPECT_EQ(lines_of(TempFolder::read(path))[95], "none");
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
    umask(previous);
}

// A value with more digits than the file keeps: what is derived from it is
// derived from the value as the file keeps it, so that a save, a load and a
// save again give the same bytes.
TEST_F(ConfigFile, ASaveLoadAndSaveAgainGiveTheSameBytes) {
    struct digits_case {
        size_t line;  // 0-based
        const char* value;
    };
    const digits_case cases[] = {{36, "1.0000013"}, {33, "0.00123456789"}, {37, "123.456789"}};
    for (const digits_case& d : cases) {
        SCOPED_TRACE(d.value);
        std::vector<std::string> lines = factory_lines();
        lines[d.line] = d.value;
        lines[95] = "none";
        Records first;
        ASSERT_EQ(read_setup_text(join(lines, file_lines), &first.h, &first.s).outcome, load_outcome::loaded);
        std::string saved, again;
        ASSERT_TRUE(setup_file_text(&first.h, &first.s, &saved));
        Records second;
        ASSERT_EQ(read_setup_text(saved, &second.h, &second.s).outcome, load_outcome::loaded);
        ASSERT_TRUE(setup_file_text(&second.h, &second.s, &again));
        EXPECT_EQ(again, saved);
    }
    // records changed in memory, here by a unit change, settle at their first save
    Records r;
    std::strcpy(r.s.password, "none");
    change_units(&r.h, &r.s, 2, 1);
    r.h.a_per_step = 1.0000013f;
    std::string saved, again;
    ASSERT_TRUE(setup_file_text(&r.h, &r.s, &saved));
    Records loaded;
    ASSERT_EQ(read_setup_text(saved, &loaded.h, &loaded.s).outcome, load_outcome::loaded);
    ASSERT_TRUE(setup_file_text(&loaded.h, &loaded.s, &again));
    EXPECT_EQ(again, saved);
}

TEST_F(ConfigFile, ShippedDefaultsLoadAsTheFactoryConfiguration) {
    std::filesystem::copy_file(std::string(QUILLON_SHIPPED_DIR) + "/DEFAULTS.DEF", "DEFAULTS.DEF");
    Records loaded;
    std::strcpy(loaded.s.password, "x");
    load_setup(&loaded.h, &loaded.s, "<DEFAULT>");
    Records factory;
    std::strcpy(factory.s.password, factory_lines()[95].c_str());
    EXPECT_TRUE(same_bytes(loaded, factory));
    EXPECT_TRUE(password_matches(loaded.s.password, "tamarind")) << "the factory password, kept as its digest";
}

TEST_F(ConfigFile, RoundTripKeepsEveryStoredField) {
    Records written = unusual_records();
    ASSERT_TRUE(seal_password(written.s.password, sizeof written.s.password));  // as a save writes it
    std::filesystem::create_directory("CONFIG");
    ASSERT_TRUE(save_setup(&written.h, &written.s, "MILL.CFG"));
    Records read;
    load_setup(&read.h, &read.s, "MILL.CFG");
    EXPECT_TRUE(same_bytes(read, written));
}

TEST_F(ConfigFile, FileEndingEarlyKeepsTheRestAndDefaultsActStep) {
    Records r = unusual_records();  // act_step 0, port 632
    Records before = r;
    TempFolder::write("SETUP.INI", "1\n");
    load_setup(&r.h, &r.s, "SETUP.INI");
    EXPECT_EQ(r.h.act_step, 1);
    r.h.act_step = before.h.act_step;
    EXPECT_TRUE(same_bytes(r, before));

    // files written before the step polarity, or before the step pulse,
    // take the factory value of what they lack
    for (const size_t lines : {file_lines - 2, file_lines - 1}) {
        Records factory;
        factory.h.act_step = 0;
        factory.h.step_pulse = 40;
        TempFolder::write("SETUP.INI", join(factory_lines(), lines));
        ASSERT_EQ(load_setup(&factory.h, &factory.s, "SETUP.INI").outcome, load_outcome::loaded) << lines;
        EXPECT_EQ(factory.h.act_step, 1) << lines;
        EXPECT_EQ(factory.h.step_pulse, factory_step_pulse) << lines;
        EXPECT_TRUE(password_matches(factory.s.password, "tamarind"));
    }
}

// The step pulse goes with the machine settings; a value the reader cannot
// take is named by its line like any other.
TEST_F(ConfigFile, StepPulseLoadsAndSavesWithTheSettings) {
    struct pulse_case {
        const char* text;
        bool taken;
        float pulse;  // us, when taken
    };
    const pulse_case cases[] = {
        {"1.000000e+00", true, 1}, {"10", true, 10}, {"0", true, 0}, {"2.5", true, 2.5f},
        {"-1", false, 0},          {"1e9", false, 0}, {"fast", false, 0},
    };
    for (const pulse_case& c : cases) {
        std::vector<std::string> lines = factory_lines();
        lines[file_lines - 1] = c.text;
        lines[95] = "none";
        TempFolder::write("SETUP.INI", join(lines, file_lines));
        Records r;
        const load_report report = load_setup(&r.h, &r.s, "SETUP.INI");
        if (!c.taken) {
            EXPECT_EQ(report.outcome, load_outcome::malformed) << c.text;
            EXPECT_EQ(report.line, static_cast<int>(file_lines)) << c.text;
            EXPECT_EQ(r.h.step_pulse, factory_step_pulse) << c.text;
            continue;
        }
        ASSERT_EQ(report.outcome, load_outcome::loaded) << c.text;
        EXPECT_EQ(r.h.step_pulse, c.pulse) << c.text;
        ASSERT_TRUE(save_setup(&r.h, &r.s, "SETUP.INI"));
        Records again;
        ASSERT_EQ(load_setup(&again.h, &again.s, "SETUP.INI").outcome, load_outcome::loaded);
        EXPECT_EQ(again.h.step_pulse, c.pulse) << c.text;
    }
}

TEST_F(ConfigFile, SpeedLimitsApplyOnLoad) {
    std::vector<std::string> lines = factory_lines();
    lines[61] = "99";     // min_vel_x: always recomputed
    lines[87] = "5";      // sjog_x: cut to the start/stop speed
    lines[49] = "160";    // vel_x: cut to one step per tick
    lines[83] = "170";    // fjog_x: cut to the maximum velocity
    TempFolder::write("SETUP.INI", join(lines, file_lines));
    Records r;
    load_setup(&r.h, &r.s, "SETUP.INI");
    EXPECT_FLOAT_EQ(r.h.min_vel_x, 1);
    EXPECT_FLOAT_EQ(r.s.sjog_x, 1);
    EXPECT_FLOAT_EQ(r.h.vel_x, 100);
    EXPECT_FLOAT_EQ(r.s.fjog_x, 100);
}

TEST_F(ConfigFile, PortCodes) {
    struct Case { const char* code; int start, expected; };
    const Case cases[] = {{"1", 632, 888}, {"2", 888, 632}, {"3", 888, 956}, {"4", 632, 632}, {"0", 956, 956}};
    std::vector<std::string> lines = factory_lines();
    for (const Case& c : cases) {
        lines[18] = c.code;
        TempFolder::write("SETUP.INI", join(lines, file_lines));
        Records r;
        r.h.port = c.start;
        load_setup(&r.h, &r.s, "SETUP.INI");
        EXPECT_EQ(r.h.port, c.expected) << "code " << c.code;
    }
    for (auto [address, code] : {std::pair{888, "1"}, {632, "2"}, {956, "3"}}) {
        Records r = unusual_records();
        r.h.port = address;
        ASSERT_TRUE(save_setup(&r.h, &r.s, "SETUP.INI"));
        std::istringstream in(TempFolder::read("SETUP.INI"));
        std::string line;
        for (int i = 0; i < 19; ++i) std::getline(in, line);
        EXPECT_EQ(line, code);
    }
}

TEST_F(ConfigFile, AuxiliaryLabelKeepsTheLowEightBits) {
    std::vector<std::string> lines = factory_lines();
    lines[73] = std::to_string(256 + 'A');
    TempFolder::write("SETUP.INI", join(lines, file_lines));
    Records r;
    load_setup(&r.h, &r.s, "SETUP.INI");
    EXPECT_EQ(r.s.a_label, 'A');
}

// Whatever a hand-edited or damaged file holds, a reader either takes all of
// it or leaves the records exactly as they were.
TEST_F(ConfigFile, MalformedFilesChangeNothing) {
    std::vector<std::string> good = factory_lines();
    auto with = [&](size_t line, const std::string& value) {
        std::vector<std::string> lines = good;
        lines[line - 1] = value;
        return join(lines, file_lines);
    };
    std::mt19937 random(42);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    const std::pair<const char*, std::string> cases[] = {
        {"word where a real belongs", with(40, "abc")},
        {"word where an integer belongs", with(2, "one")},
        {"number glued to text", with(10, "8abc")},
        {"real out of float range", with(35, "1e99")},
        {"not a number", with(35, "nan")},
        {"hexadecimal", with(35, "0x10")},
        {"integer beyond range", with(2, "99999999999")},
        {"label longer than its field", with(92, "ABCDEFGHIJ")},
        {"password longer than its field", with(96, "0123456789")},
        {"configuration name longer than its field", with(97, "AVERYLONGNAMEFORAFILE.CFG")},
        {"control character in a word", with(93, std::string("I\x01O"))},
        {"line feed as the auxiliary label", with(74, "10")},
        {"blank as the auxiliary label", with(74, "32")},
        {"delete as the auxiliary label", with(74, std::to_string(256 + 127))},
        {"NUL inside a number", with(3, std::string("2\0" "5", 3))},
        {"huge token", with(50, std::string(1 << 20, '7') + "x")},
        {"version 2", with(1, "2")},
        {"zero step size", with(35, "0")},
        {"negative acceleration", with(40, "-100")},
        {"empty file", ""},
        {"random bytes", noise},
    };
    for (const auto& [name, text] : cases) {
        TempFolder::write("SETUP.INI", text);
        Records r = unusual_records();
        Records before = r;
        load_setup(&r.h, &r.s, "SETUP.INI");
        EXPECT_TRUE(same_bytes(r, before)) << name;
    }
}

TEST_F(ConfigFile, MissingFilesChangeNothing) {
    for (const char* name : {"<DEFAULT>", "SETUP.INI", "NOPE.CFG"}) {
        Records r = unusual_records();
        Records before = r;
        load_setup(&r.h, &r.s, name);
        EXPECT_TRUE(same_bytes(r, before)) << name;
    }
}

TEST_F(ConfigFile, NamesReachOnlyFilesInsideTheConfigurationFolder) {
    std::filesystem::create_directory("CONFIG");
    Records r;
    EXPECT_FALSE(save_setup(&r.h, &r.s, "../ESCAPE.CFG"));
    EXPECT_FALSE(save_setup(&r.h, &r.s, "<DEFAULT>"));
    EXPECT_FALSE(std::filesystem::exists("ESCAPE.CFG"));
    EXPECT_FALSE(std::filesystem::exists("DEFAULTS.DEF"));
    TempFolder::write("SETUP.INI", join(factory_lines(), file_lines));
    Records loaded = unusual_records();
    Records before = loaded;
    load_setup(&loaded.h, &loaded.s, "../SETUP.INI");
    EXPECT_TRUE(same_bytes(loaded, before));
}

// Records that would not load again are not written: the file on disk is
// worth more than one that the next start throws away.
TEST_F(ConfigFile, WriterRefusesWhatItsReaderWouldRefuse) {
    Records good = unusual_records();
    ASSERT_TRUE(save_setup(&good.h, &good.s, "SETUP.INI"));
    const std::string on_disk = TempFolder::read("SETUP.INI");
    Records zero_step = good, control_label = good;
    zero_step.h.z_per_step = 0;
    control_label.s.a_label = '\n';
    for (const Records* r : {&zero_step, &control_label}) EXPECT_FALSE(save_setup(&r->h, &r->s, "SETUP.INI"));
    EXPECT_EQ(TempFolder::read("SETUP.INI"), on_disk);
}

TEST_F(ConfigFile, FailedSaveIsReportedAndKeepsTheOldFile) {
    Records r = unusual_records();
    EXPECT_FALSE(save_setup(&r.h, &r.s, "MISSING.CFG")) << "no CONFIG folder";
    // a folder where the file should go cannot be replaced by a file
    std::filesystem::create_directory("SETUP.INI");
    EXPECT_FALSE(save_setup(&r.h, &r.s, "SETUP.INI"));
    EXPECT_TRUE(std::filesystem::is_directory("SETUP.INI"));
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(".")) entries += e.path().filename().string().starts_with(".SETUP");
    EXPECT_EQ(entries, 0) << "no temporary file is left behind";
}

TEST_F(ConfigFile, RefusalNamesTheLine) {
    std::vector<std::string> good = factory_lines();
    struct Case { size_t line; const char* value; };
    for (const Case& c : {Case{1, "2"}, {2, "one"}, {35, "0"}, {40, "abc"}, {74, "10"}, {97, "AVERYLONGNAMEFORAFILE.CFG"}}) {
        std::vector<std::string> lines = good;
        lines[c.line - 1] = c.value;
        TempFolder::write("SETUP.INI", join(lines, file_lines));
        Records r;
        load_report report = load_setup(&r.h, &r.s, "SETUP.INI");
        EXPECT_EQ(report.outcome, load_outcome::malformed) << c.value;
        EXPECT_EQ(report.line, static_cast<int>(c.line)) << c.value;
    }
    TempFolder::write("SETUP.INI", join(good, file_lines));
    Records r;
    EXPECT_EQ(load_setup(&r.h, &r.s, "SETUP.INI").outcome, load_outcome::loaded);
    EXPECT_EQ(load_setup(&r.h, &r.s, "NOPE.CFG").outcome, load_outcome::missing);
    TempFolder::write("SETUP.INI", "1\n" + std::string(settings_file_limit, ' '));
    EXPECT_EQ(load_setup(&r.h, &r.s, "SETUP.INI").outcome, load_outcome::too_large);
}

TEST_F(ConfigFile, EdgeValuesOfEveryFieldRoundTrip) {
    Records start;
    std::strcpy(start.s.password, "tamarind");
    expect_edges_round_trip(
        factory_lines(), start, [](const std::string& text, Records* r) { return read_setup_text(text, &r->h, &r->s); },
        [](const Records& r, std::string* text) { return setup_file_text(&r.h, &r.s, text); });
}

// A step size and an acceleration that the reader takes must not give a
// start/stop speed that the next start refuses.
TEST_F(ConfigFile, HugeCalibrationGivesFiniteSpeedsThatSurviveASave) {
    std::vector<std::string> lines = factory_lines();
    lines[33] = "1e10";  // x_per_step
    lines[37] = "1e30";  // accel_x
    lines[95] = "none";  // a plain word would come back as its digest
    TempFolder::write("SETUP.INI", join(lines, file_lines));
    Records r;
    ASSERT_EQ(load_setup(&r.h, &r.s, "SETUP.INI").outcome, load_outcome::loaded);
    EXPECT_FLOAT_EQ(r.h.min_vel_x, 1e20f);
    ASSERT_TRUE(save_setup(&r.h, &r.s, "SETUP.INI"));
    Records again;
    ASSERT_EQ(load_setup(&again.h, &again.s, "SETUP.INI").outcome, load_outcome::loaded);
    EXPECT_TRUE(same_bytes(again, r));
}

// Without DEFAULTS.DEF the records hold no password: a save must not make
// the lock stick in SETUP.INI, or the factory password never comes back.
TEST_F(ConfigFile, LockedPasswordIsNeverWritten) {
    Records locked;
    ASSERT_STREQ(locked.s.password, locked_password);
    EXPECT_FALSE(save_setup(&locked.h, &locked.s, "SETUP.INI"));
    EXPECT_FALSE(std::filesystem::exists("SETUP.INI"));

    std::filesystem::copy_file(std::string(QUILLON_SHIPPED_DIR) + "/DEFAULTS.DEF", "DEFAULTS.DEF");
    Records r;
    load_setup(&r.h, &r.s, "<DEFAULT>");
    load_setup(&r.h, &r.s, "SETUP.INI");
    EXPECT_TRUE(password_matches(r.s.password, "tamarind"));
}

// A FIFO or a folder under a settings file's name is refused at once, never
// waited on, and changes nothing.
TEST_F(ConfigFile, SpecialFilesAreRefusedWithoutWaiting) {
    auto load = [] {
        Records r = unusual_records();
        Records before = r;
        load_report report = load_setup(&r.h, &r.s, "SETUP.INI");
        EXPECT_TRUE(same_bytes(r, before));
        return report.outcome;
    };
    ASSERT_EQ(mkfifo("SETUP.INI", 0600), 0);
    auto outcome = std::async(std::launch::async, load);
    if (outcome.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        TempFolder::write("SETUP.INI", "");  // the other end, so that the reader can end
        FAIL() << "loading a FIFO waited";
    }
    EXPECT_EQ(outcome.get(), load_outcome::not_a_file);
    std::filesystem::remove("SETUP.INI");
    std::filesystem::create_directory("SETUP.INI");
    EXPECT_EQ(load(), load_outcome::not_a_file);
}
