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

// What the port's electronics do between register bits and DB-25 pins.
namespace db25 {
// Register bits whose pin level is the opposite of the bit.
constexpr std::uint8_t status_inverted = 0x80;   // Busy
constexpr std::uint8_t control_inverted = 0x0B;  // Strobe, Auto Feed, Select In
// Bits of the status register that carry an input (3..7).
constexpr std::uint8_t status_inputs = 0xF8;

// Connector pin of each register bit, bit 0 first; 0 = no pin.
constexpr int data_pin[8] = {2, 3, 4, 5, 6, 7, 8, 9};
constexpr int status_pin[8] = {0, 0, 0, 15, 13, 12, 10, 11};
constexpr int control_pin[8] = {1, 14, 16, 17, 0, 0, 0, 0};
}  // namespace db25
