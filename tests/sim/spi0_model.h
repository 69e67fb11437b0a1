// A behavioural model of the SPI0 controller on the simulated bus, with a
// device on each hardware chip select.
//
// CS, FIFO and CLK behave as the driver relies on: CLEAR empties the FIFOs,
// TA asserts the chip select chosen by the CS field, a byte written to FIFO
// while TA is set is shifted out most significant bit first after a few CS
// reads (the time it takes on the wire), and the byte shifted in at the same
// time lands in the receive FIFO. TXD, RXD and DONE follow the FIFOs. A device
// is reached only when the clock and data pins (GPIO 9-11) and its chip
// select pin (GPIO 8 for CE0, GPIO 7 for CE1) are in alternate function 0;
// otherwise nothing drives MISO and every bit reads 1.
//
// Misuse that would lose or invent data on the board (a FIFO write with TA
// clear or a full FIFO, a read of an empty FIFO, the chip select released in
// the middle of a byte) is recorded as a fault instead.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// One byte as it crossed the bus.
struct SpiFrame {
    int chip_select;    // 0: CE0, 1: CE1
    int data_mode;      // CPOL * 2 + CPHA during the byte
    std::uint8_t mosi;  // as sent: bit 7 left the controller first
    std::uint8_t miso;  // as received: bit 7 arrived first

    // The MOSI bits in the order they were on the wire, e.g. "10000000".
    std::string mosi_on_wire() const;
    bool operator==(const SpiFrame&) const = default;
};

class Spi0Model {
public:
    static constexpr std::size_t FIFO_DEPTH = 16;
    static constexpr std::uint8_t MISO_IDLE = 0xFF;

    // A device answers each byte it is sent with the byte it shifts back.
    // It sees the frame as sent (miso not yet set).
    using Device = std::function<std::uint8_t(const SpiFrame&)>;

    // Installs itself on bus(); bus().reset() removes it.
    Spi0Model();
    Spi0Model(const Spi0Model&) = delete;
    Spi0Model& operator=(const Spi0Model&) = delete;

    void attach(int chip_select, Device device);
    // CS reads a byte takes on the wire before it is shifted (at least 1).
    void set_shift_reads(unsigned reads) { shift_reads_ = reads; }

    // Every byte that reached a device, in order.
    const std::vector<SpiFrame>& frames() const { return frames_; }
    // Bytes shifted with no device reached.
    std::size_t unanswered() const { return unanswered_; }
    const std::vector<std::string>& faults() const { return faults_; }
    // The SCLK divisor CLK selects: CDIV, 0 meaning 65536.
    std::uint32_t divisor() const;
    bool chip_select_asserted() const;

private:
    std::uint32_t read_cs();
    void write_cs(std::uint32_t value);
    void write_fifo(std::uint32_t value);
    std::uint32_t read_fifo();
    void shift();
    bool pins_routed(int chip_select) const;

    std::uint32_t control_ = 0;  // CS bits other than CLEAR and the status bits
    std::deque<std::uint8_t> tx_;
    std::deque<std::uint8_t> rx_;
    unsigned shift_reads_ = 2;
    unsigned reads_into_byte_ = 0;
    Device devices_[2];
    std::vector<SpiFrame> frames_;
    std::size_t unanswered_ = 0;
    std::vector<std::string> faults_;
};

}  // namespace sim
