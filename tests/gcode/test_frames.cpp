// Coordinate systems, G92, scaling, tool lengths, the tool change and the
// turns of the coordinate system, on the simulated machine.
#include "gcode_fixture.h"

namespace {

using FrameTest = GcodeTest;

TEST_F(FrameTest, CoordinateSystemsAndSetCoordinates) {
    struct row {
        const char* program;
        double x;       // machine X afterwards
        double motor_x; // where the X motor stands
    };
    const row rows[] = {
        {"G90 G54 G0 X0\n", 2, 2},
        // X5 of G54 is kept when G55 follows it in the line
        {"G90 G54\nX5 G55\n", 7, 7},
        {"G90 G55\nG91 X5 G54\n", 5, 5},
        {"G90 G53 G0 X1\nG92 X0\n", 0, 1},
        {"G90 G53 G0 X1\nG91 G92 X0.5\n", 1.5, 1},
        // under G54 the line moves to X0 of G54
        {"G90 G54 G0 X1\nG92 X0\n", 2, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.program);
        SetUp();
        c->gcode.x_coord[1] = 2;
        c->gcode.x_coord[2] = 3;
        c->ctrl.frate = 2;
        program(r.program);
        EXPECT_NEAR(c->world.x_pos, r.x, 1e-9);
        EXPECT_NEAR(motor(0), r.motor_x, 1e-6);
    }
}

// Centre words given before a frame change in their line keep naming the
// same point in every plane (in YZ they are J and K, in ZX I and K): a
// change of system shifts them, G90 loads them with the point where the
// machine stands (so they name no arc), a plane change leaves them alone.
TEST_F(FrameTest, CentreWordsKeepTheirPointAcrossFrameChanges) {
    struct row {
        const char* program;
        double x, y, z;
    };
    const row rows[] = {
        {"G90 G55 G17\nG2 X2 Y0 I1 J0 G54\n", 2, 0, 0},
        {"G90 G55 G19\nG2 Y2 Z0 J1 K0 G54\n", 0, 2, 0},
        {"G90 G55 G18\nG2 Z2 X0 K1 I0 G54\n", 0, 0, 2},
        {"G19 G91\nG2 Y2 J1 K0 G90\n", 0, 0, 0},
        {"G18 G91\nG2 X2 I1 K0 G90\n", 0, 0, 0},
        {"G90 G54 G17 G0 X0 Y0 Z0\nG2 X2 Y0 I1 J0 G19\n", 3, 1, 2},
        {"G90 G54 G19 G0 X0 Y0 Z0\nG3 Y2 Z0 J1 K0 G17\n", 1, 3, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.program);
        SetUp();
        c->gcode.x_coord[1] = 1, c->gcode.y_coord[1] = 1, c->gcode.z_coord[1] = 2;
        c->ctrl.frate = 2;
        program(r.program);
        expect_point(c->world, r.x, r.y, r.z, 0, 1e-6);
        expect_motors_at_world();
    }
}

// G92 and a code that flushes the look-ahead in one line: the held element
// runs, then the coordinates are set at the end of the line.
TEST_F(FrameTest, SetCoordinatesWithAFlushInTheLine) {
    c->ctrl.frate = 2;
    program("G90 G64 G1 X1\nG92 X0 M3\n");
    EXPECT_NEAR(motor(0), 1, 1e-6);
    EXPECT_DOUBLE_EQ(c->world.x_pos, 0);
    EXPECT_EQ(program("G1 X1\nM30\n"), gcode_end);
    EXPECT_NEAR(motor(0), 2, 1e-6);
    EXPECT_DOUBLE_EQ(c->world.x_pos, 1);
}

TEST_F(FrameTest, ToolLengthShiftsTheZRecord) {
    c->gcode.tool_len[1] = 0.5f;
    c->gcode.tool_len[2] = 1.5f;
    program("G43 P2\n");
    EXPECT_DOUBLE_EQ(c->world.z_pos, -1.5);
    EXPECT_EQ(c->gcode.tnum, 2);
    program("G43 P1\n");
    EXPECT_DOUBLE_EQ(c->world.z_pos, -0.5);
    program("G43 P100\nG43 X1 P2\n");  // outside the table; a word between
    EXPECT_EQ(c->gcode.tnum, 1);
    EXPECT_DOUBLE_EQ(c->world.z_pos, -0.5);
    program("G49\n");
    EXPECT_DOUBLE_EQ(c->world.z_pos, 0);
    EXPECT_EQ(c->gcode.tnum, 0);
    EXPECT_EQ(sim->net_steps(2), 0);
}

TEST_F(FrameTest, ScalingInBothModesAndSingleBlock) {
    struct row {
        int mode;
        const char* program;
        double x, y;
    };
    const row rows[] = {
        {gcode_continuous, "G90 G51 X1 Y1 P2\nG1 X2\n", 3, 0},
        {gcode_single_block, "G90 G51 X1 Y1 P2\nG1 X2\n", 3, 0},
        {gcode_continuous, "G51 P2\nG91 G1 X1\n", 2, 0},
        {gcode_single_block, "G51 P2\nG91 G1 X1\n", 2, 0},
        {gcode_continuous, "G90 G51 X1 P2\nG50 G1 X2 Y1\n", 2, 1},
        {gcode_continuous, "G90 G51 X1 P2\nM30\nG1 X2\n", 2, 0},  // M30 ends the scaling
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.program);
        SCOPED_TRACE(r.mode);
        SetUp();
        call(r.mode, 0);
        c->ctrl.frate = 2;
        for (const char* line = r.program; *line;) {
            const char* end = std::strchr(line, '\n') + 1;
            const int status = program(std::string(line, end));
            if (status == gcode_end) call(r.mode, 0);
            if (line == r.program) {
                EXPECT_EQ(sim->net_steps(0) + sim->net_steps(1), 0) << "a G51 line moves nothing";
            }
            line = end;
        }
        EXPECT_NEAR(c->world.x_pos, r.x, 1e-9);
        EXPECT_NEAR(c->world.y_pos, r.y, 1e-9);
        expect_motors_at_world();
    }
}

TEST_F(FrameTest, ToolChangeRaisesZFirstThenStops) {
    for (int cv : {0, 1}) {
        SCOPED_TRACE(cv);
        SetUp();
        c->gcode.tool_ch_x = 1, c->gcode.tool_ch_y = 2, c->gcode.tool_ch_z = 2;
        c->ctrl.frate = 2;
        c->ctrl.cvv = cv;
        program("G1 Z-1\n");
        EXPECT_EQ(program("M6\n"), gcode_stopped);
        expect_point(c->world, 1, 2, 2, 0, 1e-9);
        expect_motors_at_world();
        EXPECT_LT(recorder->last_step[2], recorder->first_step[0]) << "Z first";
        EXPECT_LT(recorder->last_step[2], recorder->first_step[1]);
        expect_values(path(2), {-1, 2}, 0.003);
        EXPECT_EQ(interpreter.init_M00, 1);
    }
}

TEST_F(FrameTest, ToolChangeEndsAtTheMachinesOwnZWhateverTheTool) {
    c->gcode.tool_ch_z = 2;
    c->gcode.tool_len[1] = 0.5f;
    program("G43 P1\n");
    EXPECT_EQ(program("M6\n"), gcode_stopped);
    EXPECT_NEAR(motor(2), 2, 0.003);
    EXPECT_NEAR(c->world.z_pos, 1.5, 1e-9);
    EXPECT_EQ(c->gcode.tnum, 1) << "the program picks the next tool with G43";
}

TEST_F(FrameTest, ALimitDuringTheToolChangeEndsIt) {
    switches(4);
    c->gcode.tool_ch_x = 1;
    c->gcode.tool_ch_z = 5;
    EXPECT_EQ(program("M6\n"), 5);
    EXPECT_EQ(sim->net_steps(0), 0) << "X and Y never started";
    expect_motors_at_world();
}

// M100..M105 turn the machine position with the axes: moving the program's
// axes back to 0 brings every motor back to where it began.
TEST_F(FrameTest, TurnsOfTheCoordinateSystemKeepPositionAndMotorsTogether) {
    for (int m = 100; m <= 105; ++m) {
        SCOPED_TRACE(m);
        SetUp();
        c->ctrl.frate = 2;
        program("G90 G1 X0.5 Y0.3 Z0.24\n");
        program("M" + std::to_string(m) + "\n");
        expect_values({std::fabs(c->world.x_pos) + std::fabs(c->world.y_pos) + std::fabs(c->world.z_pos)}, {1.04}, 1e-9);
        program("G1 X0 Y0 Z0\n");
        for (int a = 0; a < 3; ++a) EXPECT_EQ(sim->net_steps(a), 0) << "motor " << a;
        // turned back for the next case
        const int back = m % 2 == 0 ? m + 1 : m - 1;
        program("M" + std::to_string(back) + "\n");
        EXPECT_EQ(c->hardware.x_sbit | c->hardware.y_sbit << 8 | c->hardware.z_sbit << 16,
                  sim->wiring().axis[0].step_mask | sim->wiring().axis[1].step_mask << 8 | sim->wiring().axis[2].step_mask << 16);
    }
}

}  // namespace
