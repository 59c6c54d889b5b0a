// The factory GCODE.INI shipped in machine/ and seeded into a new machine
// folder: tools can be chosen from the first start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/temp_folder.h"
#include "operator/operator.h"
#include "platform/files.h"

TEST(FactoryGcodeSettings, ASeededFolderAcceptsToolsFromTheFirstStart) {
    TempFolder temp;
    std::string error;
    std::vector<std::string> restored;
    ASSERT_TRUE(files::prepare_machine_folder("machine", QUILLON_SHIPPED_DIR, &restored, &error)) << error;
    const std::string shipped = TempFolder::read("machine/GCODE.INI");
    ASSERT_FALSE(shipped.empty());
    TempFolder::write("GCODE.INI", shipped);

    gcode_setup g{};
    g.x_coord[1] = 5;
    load_gcode_setup(&g);
    EXPECT_EQ(g.tnum_max, 99);
    EXPECT_EQ(g.relarc, 1);
    EXPECT_EQ(g.safer, 0);
    EXPECT_EQ(g.tnum, 0);
    // the shipped G54 puts the sample program's stock inside the travel
    EXPECT_FLOAT_EQ(g.x_coord[1], 1) << "the file was taken, not refused";
    EXPECT_STREQ(g.tool_dis[0], "NO TOOL");
    for (int t = 1; t <= 99; ++t) {
        EXPECT_STREQ(g.tool_dis[t], "NONE") << t;
        EXPECT_FLOAT_EQ(g.tool_len[t], 0) << t;
    }
    // exactly what the program itself would write for these settings
    ASSERT_TRUE(save_gcode_setup(&g));
    EXPECT_EQ(TempFolder::read("GCODE.INI"), shipped);
}
