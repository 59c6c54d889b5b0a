// The readouts of the control screen, written straight into the screen cells
// so that the step loop can refresh them between ticks: no cursor, window or
// colour change, no allocation, no waiting.
#include <cstdint>

#include "kernel/kernel.h"
#include "platform/screen.h"

namespace {

constexpr unsigned char white = 15;
constexpr int red = 4, black = 0;
constexpr int long_field = 1, short_field = 0;

// Fills the digit cells of a field whose value does not fit. Showing the
// value modulo 10000 (or zero) would be a plausible but wrong position.
constexpr unsigned char overflow_mark = '#';

}  // namespace

void video_write(unsigned char x, unsigned char y, double dnum, int bkg, int lgth) {
    const int cells = lgth ? 10 : 8;
    const unsigned char attr = static_cast<unsigned char>(bkg * 16 + white);
    int sign = static_cast<float>(dnum) < 0 ? -1 : 1;

    // magnitude in units of 0.0001, rounded half up; 10000 or more overflows
    double v = sign * dnum * 10000.0;
    bool overflow = !(v < 1e8);  // also catches NaN and infinities
    std::uint32_t n = 0;
    if (!overflow && v > 0) {
        n = static_cast<std::uint32_t>(v);
        if (v - n >= 0.5) n += 1;
    }
    if (lgth == short_field && n % 100 >= 50) n += 100;
    if (n == 0 && !overflow) sign = 1;  // zero never shows a minus sign; an overflow keeps it
    if (n > 99999999) overflow = true;

    video::poke(x, y, sign < 0 ? '-' : ' ', attr);
    video::poke(x + 5, y, '.', attr);
    // digits from the ten-millions place down; the short field drops the last two
    std::uint32_t place = 10000000;
    for (int i = 1; i < cells; ++i) {
        if (i == 5) continue;
        unsigned char ch = overflow ? overflow_mark : static_cast<unsigned char>('0' + n / place % 10);
        video::poke(x + i, y, ch, attr);
        place /= 10;
    }
}

void update_display(const soft_setup* s, double x, double y, double z, double a, float speed, float a_speed,
                    float f_rate, int item) {
    auto shown = [item](int readout, int on) { return on != 0 && (item == readout || item == 7); };
    if (shown(0, s->display_x)) video_write(s->x_xpos, s->x_ypos, x, red, long_field);
    if (shown(1, s->display_y)) video_write(s->y_xpos, s->y_ypos, y, red, long_field);
    if (shown(2, s->display_z)) video_write(s->z_xpos, s->z_ypos, z, red, long_field);
    if (shown(3, s->display_s)) video_write(s->s_xpos, s->s_ypos, s->time * speed, black, short_field);
    if (shown(4, s->display_a)) video_write(s->a_xpos, s->a_ypos, a, red, long_field);
    if (shown(5, s->display_as)) video_write(s->as_xpos, s->as_ypos, s->a_time * a_speed, black, short_field);
    if (shown(6, s->display_fr)) video_write(s->fr_xpos, s->fr_ypos, s->time * f_rate, black, short_field);
}
