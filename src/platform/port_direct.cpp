#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/port_backends.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define QUILLON_HAS_PORT_IO 1
#endif

namespace {

// Control bit 5 turns the data lines into inputs on a bidirectional port.
constexpr std::uint8_t data_lines_input = 0x20;

std::string hex(int base) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(base));
    return text;
}

}  // namespace

bool valid_port_base(int base) { return base == 0x378 || base == 0x278 || base == 0x3BC; }

#ifdef QUILLON_HAS_PORT_IO

// A failed open leaves a port that was open as it was, so that the machine
// is never left writing to an address it has no access to.
bool DirectPort::open(int base, std::string* error) {
    if (!valid_port_base(base)) {
        *error = "the configured port address " + hex(base) + " is none of 0x378, 0x278, 0x3BC";
        return false;
    }
    if (ioperm(static_cast<unsigned long>(base), 3, 1) != 0) {
        int e = errno;
        *error = "cannot reach the parallel port at " + hex(base) + ": " + std::strerror(e) +
                 (e == EPERM ? " (needs root; or use --port ppdev)" : "");
        return false;
    }
    if (base_ != 0 && base_ != base) ioperm(static_cast<unsigned long>(base_), 3, 0);
    base_ = base;
    // the data lines must drive the motor drivers
    write_control(static_cast<std::uint8_t>(read_control() & ~data_lines_input));
    return true;
}

void DirectPort::close() {
    if (base_ == 0) return;
    ioperm(static_cast<unsigned long>(base_), 3, 0);
    base_ = 0;
}

// Nothing reaches the I/O space while no port is open: the addresses just
// above 0 belong to other hardware.
std::uint8_t DirectPort::read_status() { return base_ ? inb(static_cast<unsigned short>(base_ + 1)) : 0; }
std::uint8_t DirectPort::read_control() { return base_ ? inb(static_cast<unsigned short>(base_ + 2)) : 0; }
void DirectPort::write_control(std::uint8_t value) {
    if (base_) outb(value, static_cast<unsigned short>(base_ + 2));
}
void DirectPort::write_data(std::uint8_t value) {
    if (base_) outb(value, static_cast<unsigned short>(base_));
}

#else

bool DirectPort::open(int base, std::string* error) {
    *error = "direct port access at " + hex(base) + " needs an x86 computer; use --port ppdev";
    return false;
}
void DirectPort::close() {}
std::uint8_t DirectPort::read_status() { return 0; }
std::uint8_t DirectPort::read_control() { return 0; }
void DirectPort::write_control(std::uint8_t) {}
void DirectPort::write_data(std::uint8_t) {}

#endif
