// The two ways to a real parallel port. Both pass raw register values
// through, like every ParallelPort; a port that cannot be opened is an
// error for the caller to report, never a silent fall-back.
#pragma once
#include <string>

#include "platform/port.h"

// The port's registers themselves, through ioperm() and in/out
// instructions at the base address (0x378, 0x278 or 0x3BC). Needs root or
// CAP_SYS_RAWIO, and an x86 computer.
class DirectPort final : public ParallelPort {
public:
    ~DirectPort() override { close(); }
    // False with a reason in `error` when the registers cannot be reached;
    // a port already open then stays open at its old address.
    bool open(int base, std::string* error);
    void close();
    int base() const { return base_; }

    std::uint8_t read_status() override;
    std::uint8_t read_control() override;
    void write_control(std::uint8_t value) override;
    void write_data(std::uint8_t value) override;

private:
    int base_ = 0;  // I/O address of the data register; 0 = not open
};

// The kernel's ppdev driver: /dev/parportN, claimed exclusively.
class PpdevPort final : public ParallelPort {
public:
    ~PpdevPort() override { close(); }
    // False with a reason in `error` when the device cannot be claimed.
    bool open(const std::string& device, std::string* error);
    void close();

    std::uint8_t read_status() override;
    std::uint8_t read_control() override;
    void write_control(std::uint8_t value) override;
    void write_data(std::uint8_t value) override;

private:
    int fd_ = -1;
};

// The base addresses a PC parallel port can have.
bool valid_port_base(int base);
