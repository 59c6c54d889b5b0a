// The setup screens on the screen buffer: a screen runs on a thread of its
// own as the console would run it, fed with keys through the console's
// queue, while the test reads the cells. The machine folder is a fresh
// temporary one holding DEFAULTS.DEF and a help file whose topic n reads
// "TOPIC n".
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

#include "../support/settings_text.h"
#include "../support/temp_folder.h"
#include "../utilities/screen_text.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "setup/setup.h"
#include "utilities/utilities.h"

class SetupScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        keys::clear_console_keys();
        video::reset();
        std::filesystem::copy_file(std::string(QUILLON_SHIPPED_DIR) + "/DEFAULTS.DEF", "DEFAULTS.DEF");
        std::string help;
        for (int topic = 1; topic <= 60; ++topic)
            help += "HelpTopic" + std::to_string(topic) + "\nTOPIC " + std::to_string(topic) + "\n|\n";
        TempFolder::write("help.hlp", help);
    }
    void TearDown() override {
        finish();
        keys::clear_console_keys();
    }

    // Starts `screen` on its own thread.
    void start(const std::function<void()>& screen) {
        finish();
        running = std::thread([this, screen] {
            screen();
            done = true;
        });
    }
    // Types the keys into the console's queue.
    static void type(std::initializer_list<int> codes) {
        for (int k : codes) keys::push_console_key(k);
    }
    static void type_text(const char* text) {
        for (const char* p = text; *p; ++p) keys::push_console_key(*p);
    }
    // Waits until the screen shows `text` at (column, row), screen positions.
    static bool shows(int column, int row, const std::string& text, double seconds = 10) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (screen_text::at(column, row, static_cast<int>(text.size())) != text) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Waits until the cell at (column, row) has the attribute.
    static bool attribute_is(int column, int row, int attr, double seconds = 10) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (screen_text::attribute(column, row) != attr) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Waits until `text` stands anywhere on the screen.
    static bool anywhere(const std::string& text, double seconds = 10) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            for (int row = 1; row <= video::rows; ++row)
                if (screen_text::row(row).find(text) != std::string::npos) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Waits for the screen to return; one that does not within the time
    // fails the test and is closed with Esc keys.
    void finish(double seconds = 20) {
        if (!running.joinable()) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!done) {
            ADD_FAILURE() << "the screen did not return";
            for (int i = 0; i < 100 && !done; ++i) {
                keys::push_console_key(key_esc);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        running.join();
        done = false;
    }
    // Runs `screen` with `codes` typed ahead and waits for it to return.
    void run(const std::function<void()>& screen, std::initializer_list<int> codes) {
        type(codes);
        start(screen);
        finish();
        EXPECT_FALSE(keys::key_waiting()) << "keys left over";
    }
    TempFolder folder;
    Records r;
    std::thread running;
    std::atomic<bool> done{false};
};
