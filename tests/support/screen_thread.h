// A screen that waits for keys, run on a thread of its own as the console
// would run it; the test types into the console's queue and watches the
// screen cells until they show what it expects.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

#include "../utilities/screen_text.h"
#include "platform/keys.h"
#include "utilities/utilities.h"

class ScreenThread {
public:
    explicit ScreenThread(const std::function<void()>& screen)
        : thread_([this, screen] {
              screen();
              done_ = true;
          }) {}
    // A screen still open at the end of a failed test is closed with Esc.
    ~ScreenThread() {
        for (int i = 0; i < 200 && !done_; ++i) {
            keys::push_console_key(key_esc);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (thread_.joinable()) thread_.join();
        keys::clear_console_keys();
    }
    ScreenThread(const ScreenThread&) = delete;
    ScreenThread& operator=(const ScreenThread&) = delete;

    static void press(std::initializer_list<int> codes) {
        for (int k : codes) keys::push_console_key(k);
    }
    static void type(const std::string& text) {
        for (unsigned char ch : text) keys::push_console_key(ch);
    }
    // Waits until the cells from (column, row) read `text`; fails the test
    // with what they read instead when they do not within three seconds.
    static bool shows(int column, int row, const std::string& text) {
        const int length = static_cast<int>(text.size());
        for (int i = 0; i < 1500; ++i) {
            if (screen_text::at(column, row, length) == text) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "(" << column << ", " << row << ") shows \"" << screen_text::at(column, row, length)
                      << "\" instead of \"" << text << "\"";
        return false;
    }
    // Waits until the cell at (column, row) stands on the highlight
    // background (6) of the current item; fails the test when it does not.
    static bool highlighted(int column, int row) {
        for (int i = 0; i < 1500; ++i) {
            if (screen_text::attribute(column, row) >> 4 == 6) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "(" << column << ", " << row << ") is not highlighted";
        return false;
    }
    // Waits until the screen has taken every typed key and returned.
    void finish(std::initializer_list<int> codes = {}) {
        press(codes);
        thread_.join();
    }
    // Waits until every typed key has been read.
    static void drained() {
        for (int i = 0; i < 1500 && keys::key_waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};
