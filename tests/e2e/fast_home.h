// The end-to-end tests that run a program: a machine folder "home" of fast
// axes inside the test's own working folder, which is not the machine
// folder, so a program is named from there as a user names it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../support/settings_text.h"
#include "../support/temp_folder.h"

class FastHomeE2E : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories("home");
        ASSERT_TRUE(save_fast_setup("home"));
    }
    // The options that start the program on PROGRAM in that folder.
    std::string arguments(const std::string& program) const { return "--home " + work.path() + "/home " + program; }

    TempFolder work;
};
