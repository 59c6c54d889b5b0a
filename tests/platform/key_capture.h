// Records what reaches the keyboard hook, for tests of the key sources.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"

// Each test starts with the terminal source running and both the console queue and the capture
// list empty. TearDown removes the sink and the Ctrl-E handler and stops the source, so a test can
// call TearDown then SetUp to start over.
class KeyCapture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        keys::start_source("terminal", &error);
        keys::clear_console_keys();
        captured().clear();
    }
    void TearDown() override {
        keys::remove_raw_sink();
        keys::set_ctrl_e_handler(nullptr);
        keys::stop_source();
        keys::clear_console_keys();
    }
    static std::vector<int>& captured() {
        // A function-local static, because the sink is a plain function with no state of its own;
        // SetUp empties it.
        static std::vector<int> codes;
        return codes;
    }
    static void capture(int code) { captured().push_back(code); }
    // Codes are only recorded once this is called; earlier key events go unrecorded.
    static void hook() { keys::install_raw_sink(capture); }

    // Everything the console's queue holds, in order.
    static std::vector<int> console_keys() {
        std::vector<int> codes;
        while (keys::key_waiting()) codes.push_back(keys::read_key());
        return codes;
    }
    // Every byte gets the same timestamp `now`.
    static void feed(const std::string& bytes, double now) {
        for (unsigned char c : bytes) keys::feed_terminal(c, now);
    }
};
