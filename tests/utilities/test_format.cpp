/*
 * Fixes the text of the two number formatters: every case expects seven characters from prn_val
 * and eight from prn_val_all, whose first character is a sign slot holding '-' or a blank. Values
 * prn_val cannot fit, including negatives and NaN, print as 0.00000 instead of a wider string.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "utilities/utilities.h"

namespace {

struct format_case {
    float value;
    const char* shown;
};

// Each band edge is the smallest value that would print wider than 7.
TEST(PrnVal, BandsAndTheirEdges) {
    // Decimals drop as the integer part grows. At five decimals 9.999995 would round to 10.00000,
    // eight characters, so it prints as 10.0000. Likewise 99999.95 would need 100000.0 and becomes
    // 100000 padded with a leading blank.
    const format_case cases[] = {
        {0, "0.00000"},         {1.5f, "1.50000"},        {9.99999f, "9.99999"},
        {9.999995f, "10.0000"}, {12.25f, "12.2500"},      {99.99994f, "99.9999"}, {99.99996f, "100.000"},
        {250, "250.000"},       {999.9995f, "1000.00"},   {1000, "1000.00"},
        {9999.995f, "10000.0"}, {25000, "25000.0"},       {99999.95f, " 100000"},
        {200000, " 200000"},    {9999999, "9999999"},     {9999999.5f, "0.00000"},
        {1e20f, "0.00000"},     {-2.5f, "0.00000"},       {NAN, "0.00000"},
        {-0.0f, "0.00000"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(prn_val(c.value), c.shown) << c.value;
        EXPECT_EQ(std::strlen(prn_val(c.value)), 7u);
    }
}

TEST(PrnValAll, SignAndMagnitude) {
    const format_case cases[] = {
        {-2.5f, "-2.50000"},   {2.5f, " 2.50000"},     {-0.0001f, "-0.00010"},
        {-12.25f, "-12.2500"}, {-200000, "- 200000"},  {-1e9f, "-0.00000"},
        {0, " 0.00000"},       {-0.0f, " 0.00000"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(prn_val_all(c.value), c.shown) << c.value;
        EXPECT_EQ(std::strlen(prn_val_all(c.value)), 8u);
    }
}

TEST(PrnVal, EachFormatterKeepsItsOwnBuffer) {
    const char* a = prn_val(1);
    const char* b = prn_val_all(2);
    EXPECT_STREQ(a, "1.00000");
    EXPECT_STREQ(b, " 2.00000");
    // Each formatter returns a pointer into a buffer of its own, so a result must be copied before
    // the same formatter is called again; calling the other one leaves it intact.
    EXPECT_EQ(prn_val(3), a);  // the next call reuses the buffer
}

}  // namespace
