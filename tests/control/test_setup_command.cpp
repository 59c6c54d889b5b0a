// Alt-S: the setup menu runs with the tick stopped; afterwards the console
// reloads the configuration it names, converts its positions into the new
// units and saves SETUP.INI.
#include <atomic>
#include <thread>

#include "../support/settings_text.h"
#include "../support/temp_folder.h"
#include "platform/tick.h"
#include "test_manual_fixture.h"

namespace {

// A virtual tick that tells whether it runs and at what rate.
class WatchedTick final : public TickSource {
public:
    void start(double frequency_hz) override {
        clock_.start(frequency_hz);
        running = true;
        frequency = frequency_hz;
    }
    void stop() override {
        clock_.stop();
        running = false;
    }
    void wait() override { clock_.wait(); }
    double now() const override { return clock_.now(); }
    std::uint64_t overruns() const override { return 0; }
    bool due() const override { return true; }
    bool real_time() const override { return false; }

    std::atomic<bool> running{false};
    std::atomic<double> frequency{0};

private:
    VirtualTick clock_;
};

class SetupCommandTest : public ConsoleMachineTest {
protected:
    void SetUp() override {
        ConsoleMachineTest::SetUp();
        use_tick_source(&tick);
        c->slow_freq = 10000;
        c->fast_freq = 20000;
        start_tick(c.get());
        std::strcpy(c->software.password, "none");
        std::strcpy(c->software.file, "MILL.CFG");
        c->world = pos{1, 2, 3, 4, 0, 0, 0, 0};
        c->ctrl.frate = 1;
        c->gcode.x_coord[0] = 0.5f;
    }
    void TearDown() override {
        use_tick_source(nullptr);
        ConsoleMachineTest::TearDown();
    }
    // Alt-S, then `keys` once the menu is up; false when it never came.
    bool alt_s(std::initializer_list<int> keys) {
        type({key_alt_s});
        std::thread pass([this] { main_loop_command(c.get()); });
        bool menu = false;
        for (int i = 0; i < 2000 && !menu; ++i) {
            menu = screen_text::at(24, 5, 13) == "Port Settings";
            if (!menu) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        tick_stopped_in_menu = !tick.running;
        type(keys);
        pass.join();
        return menu;
    }

    TempFolder folder;
    WatchedTick tick;
    bool tick_stopped_in_menu = false;
};

TEST_F(SetupCommandTest, SavedUnitsComeBackConvertedAndSetupIniIsWritten) {
    // Units of Measure to MM, then Save As MILL
    ASSERT_TRUE(alt_s({key_down, key_down, key_enter, key_down, key_down, key_enter, key_esc, key_down, key_down,
                       key_down, key_down, key_down, key_enter, 'M', 'I', 'L', 'L', key_enter, key_esc}));
    EXPECT_TRUE(tick_stopped_in_menu);
    EXPECT_TRUE(tick.running);
    EXPECT_EQ(tick.frequency, 10000);
    EXPECT_EQ(c->software.units, 2);
    EXPECT_FLOAT_EQ(c->hardware.x_per_step, 0.254f);
    // the auxiliary axis keeps the units of its own setting
    EXPECT_EQ(c->software.a_units, 1);
    expect_point(c->world, 25.4, 50.8, 76.2, 4, 1e-5);
    EXPECT_NEAR(c->ctrl.frate, 25.4, 1e-5);
    EXPECT_NEAR(c->gcode.x_coord[0], 12.7, 1e-5);
    expect_point(c->pt, 12.7, 50.8, 76.2, 4, 1e-5);  // derived from the machine position
    const auto setup_ini = lines_of(TempFolder::read("SETUP.INI"));
    ASSERT_EQ(setup_ini.size(), 99u);
    EXPECT_EQ(setup_ini[74], "2");
    EXPECT_EQ(setup_ini[96], "MILL.CFG");
    EXPECT_EQ(lines_of(TempFolder::read("CONFIG/MILL.CFG"))[74], "2");
    // the offsets and the positions on disk agree with SETUP.INI's unit at once
    EXPECT_EQ(lines_of(TempFolder::read("GCODE.INI")).at(9), "12.700000") << "x_coord[0]";
    const auto screen_ini = lines_of(TempFolder::read("SCREEN.INI"));
    ASSERT_EQ(screen_ini.size(), 14u);
    EXPECT_EQ(screen_ini[0], "2.540000e+01") << "world x";
    EXPECT_EQ(screen_ini[4], "1.270000e+01") << "pt x";
    EXPECT_NE(screen_text::row(25).find("Machine Configuration:     MILL.CFG"), std::string::npos)
        << screen_text::row(25);
}

TEST_F(SetupCommandTest, UnsavedEditsAreGoneAfterTheMenu) {
    // Units of Measure to MM, then Exit Without Saving, declining the save
    ASSERT_TRUE(alt_s({key_down, key_down, key_enter, key_down, key_down, key_enter, key_esc, key_esc, key_esc}));
    EXPECT_EQ(c->software.units, 1);
    expect_point(c->world, 1, 2, 3, 4);
    EXPECT_FALSE(std::filesystem::exists("CONFIG"));
    EXPECT_EQ(lines_of(TempFolder::read("SETUP.INI"))[74], "1");
}

}  // namespace
