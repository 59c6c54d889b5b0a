// The shared machine records. The console's main function owns one live
// instance of each for the whole run and passes them by pointer; nothing of
// the machine state lives on the heap. Field order is the declared order;
// the settings files list their own order separately.
//
// Units: X, Y, Z lengths are in `units` (1 inch, 2 millimetre); the auxiliary
// axis is in `a_units` (1 inch, 2 millimetre, 3 degree, 4 radian). Stored
// speeds are per second and accelerations per second squared, whatever the
// screens show (`time`, `a_time` only choose the shown unit).
#pragma once

// The machine: port, signal masks and polarities, calibration, speed limits.
struct hard_setup {
    int x_sbit, y_sbit, z_sbit, a_sbit;  // step line masks in the data register
    int x_dbit, y_dbit, z_dbit, a_dbit;  // direction line masks in the data register
    int x_lbit, y_lbit, z_lbit, a_lbit;  // limit input masks in the status register
    int e_bit;                           // E-stop/hold input mask in the status register
    int io1_bit, io2_bit, io3_bit, io4_bit;  // output masks in the control register
    int port;      // base I/O address: 888 (0x378), 632 (0x278) or 956 (0x3BC)
    int act_step;  // step edge: 1 low to high, 0 high to low
    int x_ltrip, y_ltrip, z_ltrip, a_ltrip;  // limit input trips at 1 high, 0 low
    int e_trip;                              // E-stop/hold input trips at 1 high, 0 low
    int io1_on, io2_on, io3_on, io4_on;      // level of an output that is on: 1 high, 0 low
    int x_pdir, y_pdir, z_pdir, a_pdir;      // direction line level for positive motion
    float accel_x, accel_y, accel_z, accel_a;        // maximum acceleration, unit/s^2
    float vel_x, vel_y, vel_z, vel_a;                // maximum velocity, unit/s
    float h_spd_x, h_spd_y, h_spd_z, h_spd_a;        // homing speed, unit/s
    float min_vel_x, min_vel_y, min_vel_z, min_vel_a;  // start/stop speed, unit/s, always sqrt(accel * per_step)
    float x_per_step, y_per_step, z_per_step, a_per_step;  // travel per motor step, unit
    float debo_x, debo_y, debo_z, debo_a;  // limit switch debounce distance, unit
    float len_x, len_y, len_z, len_a;      // working length (aux rotary: sector), unit
    float back_x, back_y, back_z, back_a;  // backlash, unit; 0 = none
    float step_pulse;                      // step pulse length, microseconds
};

// Operator and software settings.
struct soft_setup {
    int display_x, display_y, display_z;  // 1 = position readout shown
    int display_s;                        // 1 = current feed-rate readout shown
    int display_a;                        // 1 = auxiliary position readout shown
    int display_as;                       // 1 = auxiliary feed-rate readout shown
    int display_fr;                       // 1 = programmed feed-rate readout shown
    int update_after;  // 1 = readouts only after a move; the tick then runs twice as fast
    unsigned char x_xpos, x_ypos;    // column, row (1-based) of the X readout
    unsigned char y_xpos, y_ypos;    // ... of the Y readout
    unsigned char z_xpos, z_ypos;    // ... of the Z readout
    unsigned char a_xpos, a_ypos;    // ... of the auxiliary readout
    unsigned char s_xpos, s_ypos;    // ... of the current feed-rate readout
    unsigned char as_xpos, as_ypos;  // ... of the auxiliary feed-rate readout
    unsigned char fr_xpos, fr_ypos;  // ... of the programmed feed-rate readout
    int keyboard;  // keys during a move: 0 ignored, 1 feed-rate and break keys, 2 held-key jog
    int limit;     // limit switches: 1 on, 0 off
    int e_stop;    // E-stop/hold line: 0 off, 1 E-stop, 2 hold line
    int a_status;  // auxiliary axis: 1 on, 0 off
    int a_follow;  // auxiliary axis: 0 independent, 1 follow X, 2 follow Y, 3 follow Z
    int io1_cmm, io2_cmm, io3_cmm, io4_cmm;  // reserved, always 0
    int time;    // X, Y, Z speeds shown per 1 second or 60 minute
    int a_time;  // auxiliary speeds shown per 1 second or 60 minute
    char x_label, y_label, z_label;  // fixed axis letters
    char a_label;                    // auxiliary letter: 'W' linear, 'A' or 'C' rotary
    int units;    // X, Y, Z length unit: 1 inch, 2 millimetre
    int a_units;  // auxiliary unit: 1 inch, 2 millimetre, 3 degree, 4 radian
    char io1_label[10], io2_label[10], io3_label[10], io4_label[10];  // output names, 1 to 3 characters
    int invert_arrows;    // 1 = X and Y jog keys trade places
    float speed_inc;      // feed-rate key step during a move, unit/s
    float a_speed_inc;    // the same for the auxiliary axis, unit/s
    float fjog_x, fjog_y, fjog_z, fjog_a;  // fast jog speed, unit/s
    float sjog_x, sjog_y, sjog_z, sjog_a;  // slow jog speed, unit/s
    int home_x, home_y, home_z, home_a;    // homing direction: 1 positive, -1 negative
    float dt;           // tick period, seconds
    // setup password: "none" (no password asked), an Argon2id digest string
    // ("$argon2id$..."), or the plain word of an older file (1 to 8 letters
    // or digits); characters, terminator included
    char password[128];
    char file[20];      // configuration name: "<DEFAULT>" or NAME.CFG
};

// G-code settings: coordinate offsets, release planes, options and tool table.
struct gcode_setup {
    float x_coord[7], y_coord[7], z_coord[7], a_coord[7];  // offsets per coordinate system 0..6
    float rp[7];    // Z release plane per coordinate system
    float a_rp[7];  // auxiliary release plane per coordinate system
    int safer;      // G0: 1 linear (safer), other non-linear (faster)
    int relarc;     // 1 = I and J always relative
    float tool_ch_x, tool_ch_y, tool_ch_z, tool_ch_a;  // tool-change position, machine coordinates
    int tnum_max;   // highest tool number accepted
    int tnum;       // current tool; 0 = no tool
    float tool_len[100];
    float tool_dia[100];
    char tool_dis[100][10];  // tool descriptions; entry 0 reads "NO TOOL"
    int lookahead;  // elements the contour look-ahead sees beyond the one it runs, 1 .. 4096
};

// Run-control state of the console.
struct control {
    char file[20];  // loaded G-code program in GCODE/, or "NONE"
    int jog_type;   // 0 fast, 1 slow, 2 increment
    float jog_inc;  // jog increment, length unit
    float frate;    // programmed feed rate, length unit/s
    int cs;         // coordinate system: 0 machine (G53), 1..6 = G54..G59
    int pty;        // 1 absolute (G90), 0 relative (G91)
    int cvv;        // 1 = constant contour velocity
    int M00;        // pause mark of the program runner
    int M03, M07, M08, M10;  // states of outputs IO1..IO4 as the M-codes left them
};

// A point of the four axes, in the current units.
struct pos {
    double x_pos, y_pos, z_pos, a_pos;
    double pt_x, pt_y, pt_z, pt_a;  // reserved, stay 0
};

// An entry of the program runner's label table.
struct filepos {
    long pos;   // byte offset just after the label's number
    double id;  // the label's number; -1 marks a free entry
};
