/*
 * Checks the lookup functions that map a bit mask of the data, status or control register to a
 * connector pin number, including the pin each one returns for a mask it has no entry for.
 */
#include <gtest/gtest.h>

#include "setup/setup.h"

namespace {

// One row: the function under test, its name for the failure message, the mask given and the pin
// expected.
struct pin_case {
    int (*table)(int);
    const char* table_name;
    int mask;
    int pin;
};

TEST(PinTables, EveryMaskAndTheFallbackPin) {
    // Each mapped single bit has its own pin. Any other mask, including 0, several bits, 256 or
    // -1, gets the table's fallback: 9 for data, 11 for status and 17 for control.
    const pin_case cases[] = {
        {data_pin, "data", 1, 2},        {data_pin, "data", 2, 3},        {data_pin, "data", 4, 4},
        {data_pin, "data", 8, 5},        {data_pin, "data", 16, 6},       {data_pin, "data", 32, 7},
        {data_pin, "data", 64, 8},       {data_pin, "data", 128, 9},      {data_pin, "data", 0, 9},
        {data_pin, "data", 3, 9},        {data_pin, "data", 256, 9},      {data_pin, "data", -1, 9},
        {status_pin, "status", 8, 15},   {status_pin, "status", 16, 13},  {status_pin, "status", 32, 12},
        {status_pin, "status", 64, 10},  {status_pin, "status", 128, 11}, {status_pin, "status", 1, 11},
        {status_pin, "status", 4, 11},   {status_pin, "status", 0, 11},   {control_pin, "control", 1, 1},
        {control_pin, "control", 2, 14}, {control_pin, "control", 4, 16}, {control_pin, "control", 8, 17},
        {control_pin, "control", 16, 17}, {control_pin, "control", 0, 17},
    };
    for (const pin_case& c : cases)
        EXPECT_EQ(c.table(c.mask), c.pin) << c.table_name << "_pin(" << c.mask << ")";
}

}  // namespace
