/*
 * Tests that both parallel port backends refuse what they cannot use. DirectPort takes only the
 * three standard bases and does nothing before it is opened, and PpdevPort reports a device it
 * cannot open or claim.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/port_backends.h"

namespace {

TEST(DirectPort, AddressesThatAreNoParallelPortAreRefused) {
    DirectPort port;
    std::string error;
    // 888 is 0x378, so 889 is one past a valid base.
    for (int base : {0, 0x3F8, 0x60, 888 + 1}) {
        EXPECT_FALSE(port.open(base, &error)) << base;
        EXPECT_NE(error.find("none of 0x378, 0x278, 0x3BC"), std::string::npos) << error;
    }
    EXPECT_TRUE(valid_port_base(0x378) && valid_port_base(0x278) && valid_port_base(0x3BC));
}

TEST(DirectPort, UnopenedPortTouchesNoHardware) {
    // without access an in/out instruction would kill the process
    DirectPort port;
    port.write_data(0xFF);
    port.write_control(0x0B);
    // An unopened port reads every register as 0.
    EXPECT_EQ(port.read_status(), 0);
    EXPECT_EQ(port.read_control(), 0);
}

TEST(PpdevPort, DevicesThatCannotBeClaimedAreClearErrors) {
    struct device_case {
        const char* device;
        const char* says;
    };
    // /dev/null opens but is no port, so claiming it fails.
    const device_case cases[] = {
        {"/nonexistent/parport0", "cannot open /nonexistent/parport0"},
        {"/dev/null", "cannot claim /dev/null"},
    };
    for (const device_case& c : cases) {
        PpdevPort port;
        std::string error;
        EXPECT_FALSE(port.open(c.device, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

}  // namespace
