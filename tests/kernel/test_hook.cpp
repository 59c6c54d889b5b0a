/*
 * Checks the key hook that init_key installs and restore_key removes. While it is installed, each
 * raw code passed to keys::deliver_raw lands in key. The release of any jog key, which is its make
 * code with 0x80 set, clears jogging. Terminal input does not reach the console queue.
 */
#include <gtest/gtest.h>

#include "io_fixture.h"

namespace {

using Hook = MachineIoTest;

// Make codes of the jog keys; each one's release is the code | 0x80.
constexpr int jog_makes[] = {0x0C, 0x0D, 0x4A, 0x4E, 0x48, 0x50, 0x4B, 0x4D, 0x49, 0x51};

TEST_F(Hook, EveryJogKeyReleaseEndsAHeldJog) {
    for (int make : jog_makes) {
        keys::deliver_raw(make);
        jogging.store(1);
        init_key();
        EXPECT_EQ(jogging.load(), 1) << "held at start: " << make;
        keys::deliver_raw(make | 0x80);
        EXPECT_EQ(jogging.load(), 0) << "release of " << make;
        EXPECT_EQ(key.load(), make | 0x80);
        restore_key();
    }
}

TEST_F(Hook, OtherCodesLandInKeyAndLeaveTheJog) {
    keys::deliver_raw(0x48);
    jogging.store(1);
    init_key();
    // The list includes a jog make code (0x48) and releases of keys that are not jog keys, and
    // none of these may clear jogging.
    for (int code : {0x01, 0x39, 0x21, 0x1F, 0x19, 0x48, 0x99, 0x81, 0xCC, 0xB9, 0x9F}) {
        keys::deliver_raw(code);
        EXPECT_EQ(key.load(), code);
        EXPECT_EQ(jogging.load(), 1) << code;
    }
    EXPECT_TRUE(is_jog_release(0xC8));
    EXPECT_FALSE(is_jog_release(0x48));
}

TEST_F(Hook, AReleaseBeforeTheHookStillEndsTheJog) {
    keys::deliver_raw(0x4D);
    keys::deliver_raw(0xCD);  // the key came up before the move began
    jogging.store(1);
    // init_key is expected to honour a release delivered before it, so a jog whose key is already
    // up ends at once.
    init_key();
    EXPECT_EQ(jogging.load(), 0);
}

TEST_F(Hook, InitClearsKeyAndRestoreStopsDelivery) {
    key.store(0x21);
    init_key();
    EXPECT_EQ(key.load(), 0);
    restore_key();
    keys::deliver_raw(0x01);
    EXPECT_EQ(key.load(), 0);
}

TEST_F(Hook, WhileInstalledTheConsoleQueueGetsNothing) {
    keys::clear_console_keys();
    init_key();
    keys::feed_terminal('x', 1.0);
    EXPECT_FALSE(keys::key_waiting());
    restore_key();
    keys::feed_terminal('x', 2.0);
    EXPECT_TRUE(keys::key_waiting());
    keys::clear_console_keys();
}

}  // namespace
