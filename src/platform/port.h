// The parallel port as the machine logic sees it: four operations on raw
// register values at the configured base address. Backends pass values
// through untouched; every inversion of the port hardware is undone and
// reapplied by the kernel's port-bit code, never here.
#pragma once
#include <cstdint>

class ParallelPort {
public:
    virtual ~ParallelPort() = default;
    virtual std::uint8_t read_status() = 0;              // base + 1
    virtual std::uint8_t read_control() = 0;             // base + 2
    virtual void write_control(std::uint8_t value) = 0;  // base + 2
    virtual void write_data(std::uint8_t value) = 0;     // base
};
