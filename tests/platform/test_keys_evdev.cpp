/*
 * Drives evdev_keyboard objects with device events and checks which codes reach the raw sink: a
 * make code for each press or repeat, and that code with 0x80 set for each release. Keys pressed
 * before hook() is called count as held but are not recorded, so a test sees only what dropped()
 * or lost() release.
 */
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <vector>

#include "key_capture.h"
#include "platform/keys_sources.h"

namespace {

using EvdevKeys = KeyCapture;

keys::device_event key_event(int code, int value) { return {EV_KEY, code, value}; }

TEST_F(EvdevKeys, PressesRepeatsAndReleasesBecomeMakeAndBreakCodes) {
    hook();
    keys::evdev_keyboard keyboard;
    for (auto ev : {key_event(KEY_UP, 1), keys::device_event{EV_SYN, SYN_REPORT, 0}, key_event(KEY_UP, 2),
                    key_event(KEY_KPPLUS, 1), key_event(KEY_UP, 0), key_event(KEY_KPPLUS, 0),
                    keys::device_event{EV_MSC, MSC_SCAN, 0x70052}, key_event(KEY_MUTE, 1)})
        keyboard.event(ev);
    // Traced: KEY_UP press and repeat each give 0x48, KEY_KPPLUS gives 0x4E, and the releases give
    // 0xC8 and 0xCE; SYN, MSC and KEY_MUTE add nothing.
    EXPECT_EQ(captured(), (std::vector<int>{0x48, 0x48, 0x4E, 0xC8, 0xCE}));
}

TEST_F(EvdevKeys, DroppedEventsOrALostDeviceReleaseWhatItHeld) {
    keys::evdev_keyboard keyboard;
    keyboard.event(key_event(KEY_PAGEUP, 1));
    keyboard.event(key_event(KEY_MINUS, 1));
    keyboard.event(key_event(KEY_MINUS, 0));
    hook();
    keyboard.dropped();
    // Only Page Up (0x49) was still held, so only its release, 0xC9, is sent.
    EXPECT_EQ(captured(), std::vector<int>{0xC9});
    EXPECT_FALSE(keys::held(0x49));
    keyboard.event(key_event(KEY_RIGHT, 1));  // the resynchronisation: still down
    keyboard.lost();
    EXPECT_EQ(captured(), (std::vector<int>{0xC9, 0x4D, 0xCD}));
}

TEST_F(EvdevKeys, TwoKeyboardsKeepTheirOwnKeys) {
    keys::evdev_keyboard laptop, usb;
    laptop.event(key_event(KEY_LEFT, 1));
    usb.event(key_event(KEY_DOWN, 1));
    hook();
    usb.lost();
    // Losing the USB keyboard releases only its Down key (0xD0).
    EXPECT_EQ(captured(), std::vector<int>{0xD0});
    EXPECT_TRUE(keys::held(0x4B));
}

}  // namespace
