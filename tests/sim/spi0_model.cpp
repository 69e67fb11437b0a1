/*
 * Plays the SPI0 controller through hooks on its CS and FIFO registers. Bytes written to FIFO wait
 * in tx_ until reads of CS, which stand for passing time, shift them out; the reply goes to rx_,
 * where FIFO reads collect it. A driver therefore has to poll CS to make progress. The settings
 * last written to CS govern each byte at the moment it is shifted.
 */
#include "tests/sim/spi0_model.h"

#include <utility>

#include "drivers/bcm2835.h"
#include "tests/sim/pin_function.h"
#include "tests/sim/simbus.h"

namespace sim {
namespace {

namespace reg = bcm2835::spi0;

constexpr std::uint32_t STATUS_BITS = reg::CS_DONE | reg::CS_RXD | reg::CS_TXD;
constexpr std::uint32_t CDIV_ZERO_DIVISOR = 65536;

constexpr int PIN_CE1 = 7;
constexpr int PIN_CE0 = 8;
constexpr int DATA_PINS[] = {9, 10, 11};  // MISO, MOSI, SCLK

}  // namespace

std::string SpiFrame::mosi_on_wire() const
{
    std::string bits;
    for (int bit = 7; bit >= 0; --bit) bits += (mosi >> bit) & 1 ? '1' : '0';
    return bits;
}

// The hooks capture this, so the model has to stay alive until bus().reset() removes them.
Spi0Model::Spi0Model()
{
    bus().on_read(reg::CS, [this] { return read_cs(); });
    bus().on_write(reg::CS, [this](std::uint32_t v) { write_cs(v); });
    bus().on_read(reg::FIFO, [this] { return read_fifo(); });
    bus().on_write(reg::FIFO, [this](std::uint32_t v) { write_fifo(v); });
}

void Spi0Model::attach(int chip_select, Device device) { devices_[chip_select] = std::move(device); }

std::uint32_t Spi0Model::divisor() const
{
    const std::uint32_t cdiv = bus().value(reg::CLK) & reg::CLK_CDIV;
    return cdiv == 0 ? CDIV_ZERO_DIVISOR : cdiv;
}

bool Spi0Model::chip_select_asserted() const { return (control_ & reg::CS_TA) != 0; }

bool Spi0Model::pins_routed(int chip_select) const
{
    for (int pin : DATA_PINS)
        if (!in_alt0(pin)) return false;
    return in_alt0(chip_select == 0 ? PIN_CE0 : PIN_CE1);
}

// With shift_reads_ at 2 and one byte waiting, the first read only counts; the second shifts
// before the status is built, so it already shows RXD and DONE. The count moves only while TA is
// set and a byte waits.
std::uint32_t Spi0Model::read_cs()
{
    // Time passes between reads: the byte at the head of the FIFO moves on.
    if (chip_select_asserted() && !tx_.empty() && ++reads_into_byte_ >= shift_reads_) shift();

    std::uint32_t status = 0;
    if (chip_select_asserted() && tx_.empty()) status |= reg::CS_DONE;
    if (!rx_.empty()) status |= reg::CS_RXD;
    if (tx_.size() < FIFO_DEPTH) status |= reg::CS_TXD;
    return control_ | status;
}

void Spi0Model::write_cs(std::uint32_t value)
{
    // Clearing comes first, so a write that empties the transmit FIFO and drops TA together
    // records no fault.
    if (value & reg::CS_CLEAR_TX) tx_.clear();
    if (value & reg::CS_CLEAR_RX) rx_.clear();
    if (chip_select_asserted() && !(value & reg::CS_TA) && !tx_.empty())
        faults_.push_back("chip select released with a byte still to send");
    if (!tx_.empty() && ((value ^ control_) & (reg::CS_CS | reg::CS_CPOL | reg::CS_CPHA)))
        faults_.push_back("chip select or data mode changed with a byte still to send");
    // Status bits are worked out afresh on each read and CLEAR acts once, so neither is stored.
    control_ = value & ~(STATUS_BITS | reg::CS_CLEAR);
    reads_into_byte_ = 0;
}

void Spi0Model::write_fifo(std::uint32_t value)
{
    if (!chip_select_asserted()) {
        faults_.push_back("FIFO written with TA clear");
        return;
    }
    if (tx_.size() == FIFO_DEPTH) {
        faults_.push_back("FIFO written while full");
        return;
    }
    // The low byte is still queued: 0x1A5 sends 0xA5.
    if (value > 0xFF) faults_.push_back("FIFO written with bits above 7");
    tx_.push_back(static_cast<std::uint8_t>(value));
}

std::uint32_t Spi0Model::read_fifo()
{
    if (rx_.empty()) {
        faults_.push_back("FIFO read while empty");
        return 0;
    }
    const std::uint8_t byte = rx_.front();
    rx_.pop_front();
    return byte;
}

void Spi0Model::shift()
{
    reads_into_byte_ = 0;
    SpiFrame frame{};
    frame.chip_select = static_cast<int>(control_ & reg::CS_CS);
    frame.data_mode = ((control_ & reg::CS_CPOL) ? 2 : 0) | ((control_ & reg::CS_CPHA) ? 1 : 0);
    frame.mosi = tx_.front();
    tx_.pop_front();

    // The range test comes first because it guards the index into devices_; an empty Device counts
    // as absent.
    const bool reachable = frame.chip_select < 2 && devices_[frame.chip_select] &&
                           pins_routed(frame.chip_select);
    if (reachable) {
        frame.miso = devices_[frame.chip_select](frame);
        frames_.push_back(frame);
    } else {
        frame.miso = MISO_IDLE;
        ++unanswered_;
    }
    // The outgoing byte has already left tx_; on overflow only the received one is dropped.
    if (rx_.size() == FIFO_DEPTH) {
        faults_.push_back("receive FIFO overflow");
        return;
    }
    rx_.push_back(frame.miso);
}

}  // namespace sim
