/*
 * Hooks on the simulated bus drive a small state machine. A write to C starts a transfer or queues
 * a repeated start, and reads of S move it on through step(), so a driver that does not poll S
 * sees no progress. step() puts the address to a slave, then moves one byte a call between the
 * FIFO and that slave; end_of_bytes() and finish() close the message. Faults are noted beside the
 * traffic and mostly do not stop it.
 */
#include "tests/sim/bsc1_model.h"

#include <cstdio>

#include "drivers/bcm2835.h"
#include "tests/sim/pin_function.h"
#include "tests/sim/simbus.h"

namespace sim {
namespace {

namespace reg = bcm2835::bsc1;

constexpr std::uint32_t STICKY_STATUS = reg::S_DONE | reg::S_ERR | reg::S_CLKT;
constexpr std::uint32_t SEVEN_BITS = 0x7F;
// A depth of 16 makes this 4: TXW shows with 0 to 3 bytes queued and drops at the fourth.
constexpr std::size_t TXW_BELOW = Bsc1Model::FIFO_DEPTH / 4;

constexpr int PIN_SDA1 = 2;
constexpr int PIN_SCL1 = 3;

std::string hex2(std::uint32_t byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

}  // namespace

// A read start leaves the pointer alone, so a register number written just before a repeated start
// still selects what is read.
bool RegisterFile::start(bool read)
{
    addressed_ = true;
    if (!read) {
        pointer_next_ = true;
        written_ = 0;
    }
    return true;
}

bool RegisterFile::write(std::uint8_t byte)
{
    // The pointer byte counts too: with accepts at 1 the pointer is taken and the first register
    // byte refused.
    if (written_ >= accepts) return false;
    ++written_;
    if (pointer_next_) {
        pointer = byte;
        pointer_next_ = false;
    } else {
        registers[pointer++] = byte;
    }
    return true;
}

std::uint8_t RegisterFile::read() { return registers[pointer++]; }

// The hooks capture this, so the model must stay alive for as long as they are installed.
Bsc1Model::Bsc1Model()
{
    bus().on_read(reg::C, [this] { return read_c(); });
    bus().on_write(reg::C, [this](std::uint32_t v) { write_c(v); });
    bus().on_read(reg::S, [this] { return read_s(); });
    bus().on_write(reg::S, [this](std::uint32_t v) { write_s(v); });
    bus().on_read(reg::FIFO, [this] { return read_fifo(); });
    bus().on_write(reg::FIFO, [this](std::uint32_t v) { write_fifo(v); });
    bus().on_write(reg::A, [this](std::uint32_t) {
        // The address was latched at the start and a repeated start does not reload it, so this
        // write could not take effect.
        if (active_) faults_.push_back("A written during a transfer");
    });
}

std::string Bsc1Model::wire() const
{
    std::string text;
    for (const std::string& token : wire_) text += (text.empty() ? "" : " ") + token;
    return text;
}

// Pins in the wrong function look like an absent slave: no acknowledge, then ERR. If two devices
// share an address, the first attached answers.
I2cDevice* Bsc1Model::reachable(std::uint8_t address) const
{
    if (!in_alt0(PIN_SDA1) || !in_alt0(PIN_SCL1)) return nullptr;
    for (I2cDevice* d : devices_)
        if (d->address() == address) return d;
    return nullptr;
}

void Bsc1Model::write_c(std::uint32_t value)
{
    // CLEAR acts before ST, so one write with both bits empties the FIFO and then starts.
    if (value & reg::C_CLEAR) {
        fifo_.clear();
        fifo_holds_received_ = false;
    }
    control_ = value & ~(reg::C_ST | reg::C_CLEAR);  // one-shots read 0
    if (!(value & reg::C_ST)) return;
    if (!(value & reg::C_I2CEN)) {
        faults_.push_back("ST with I2CEN clear");
        return;
    }
    const bool read = (value & reg::C_READ) != 0;
    if (!active_) {
        start(read);
    } else if (restart_pending_) {
        // Only one restart is remembered; this further ST is dropped and the earlier direction
        // stands.
        faults_.push_back("ST while a repeated start is already pending");
    } else {
        restart_pending_ = true;
        restart_reads_ = read;
    }
}

void Bsc1Model::start(bool read)
{
    log("S");
    active_ = true;
    held_ = 0;
    // Counting afresh puts the address on the wire at the second S read, whatever was polled
    // before.
    reads_ = 0;
    device_ = nullptr;
    reading_ = read;
    remaining_ = bus().value(reg::DLEN);
    address_ = static_cast<std::uint8_t>(bus().value(reg::A) & SEVEN_BITS);
    phase_ = Phase::Address;
    if (reading_ && !fifo_.empty()) faults_.push_back("read started with bytes in the FIFO");
}

// The value is put together before step() runs, so a step's outcome shows one read later. For a
// one-byte write already queued and acknowledged, read 2 sends the address, read 4 the byte, and
// read 5 shows DONE without TA.
std::uint32_t Bsc1Model::read_s()
{
    std::uint32_t s = status_;
    if (active_) s |= reg::S_TA;
    if (active_ && !reading_ && fifo_.size() < TXW_BELOW) s |= reg::S_TXW;
    if (fifo_holds_received_ && !fifo_.empty()) s |= reg::S_RXD;
    if (++reads_ >= READS_PER_STEP) {
        reads_ = 0;
        step();
    }
    return s;
}

void Bsc1Model::write_s(std::uint32_t value) { status_ &= ~(value & STICKY_STATUS); }

void Bsc1Model::write_fifo(std::uint32_t value)
{
    if (value > 0xFF) faults_.push_back("FIFO written with bits above 7");
    if (fifo_holds_received_ && !fifo_.empty()) faults_.push_back("FIFO written over received bytes");
    if (fifo_.size() == FIFO_DEPTH) {
        faults_.push_back("FIFO written while full");
        return;
    }
    fifo_holds_received_ = false;
    fifo_.push_back(static_cast<std::uint8_t>(value));
}

std::uint32_t Bsc1Model::read_fifo()
{
    if (fifo_.empty()) {
        faults_.push_back("FIFO read while empty");
        return 0;
    }
    if (!fifo_holds_received_) faults_.push_back("FIFO read while it holds bytes to send");
    const std::uint8_t byte = fifo_.front();
    fifo_.pop_front();
    return byte;
}

void Bsc1Model::step()
{
    if (!active_) return;

    if (phase_ == Phase::Address) {
        I2cDevice* d = reachable(address_);
        const bool ack = d != nullptr && d->start(reading_);
        log(hex2(address_) + (reading_ ? "R" : "W") + (ack ? "+" : "-"));
        if (!ack) return finish(reg::S_ERR);
        device_ = d;
        phase_ = Phase::Data;
        // With DLEN 0 the message ends after the acknowledge, as in "S 68W+ P".
        if (remaining_ == 0) end_of_bytes();
        return;
    }

    if (device_->stretching()) {
        // Seven stretched steps in a row are tolerated; the eighth ends the transfer.
        if (++held_ < CLKT_STEPS) return;
        log("CLKT");
        return finish(reg::S_CLKT);
    }
    held_ = 0;

    if (!reading_) {
        if (fifo_.empty()) return;  // SCL held low until the FIFO is refilled
        const std::uint8_t byte = fifo_.front();
        fifo_.pop_front();
        const bool ack = device_->write(byte);
        log(hex2(byte) + (ack ? "+" : "-"));
        if (!ack) return finish(reg::S_ERR);
    } else {
        if (fifo_.size() == FIFO_DEPTH) return;  // SCL held low until the FIFO is read
        const std::uint8_t byte = device_->read();
        fifo_.push_back(byte);
        fifo_holds_received_ = true;
        log("r" + hex2(byte));
    }
    // Cannot wrap below 0, because a DLEN of 0 already ended the message in the address phase.
    if (--remaining_ == 0) end_of_bytes();
}

void Bsc1Model::end_of_bytes()
{
    if (!reading_ && !fifo_.empty()) faults_.push_back("bytes beyond DLEN left in the FIFO");
    if (!restart_pending_) return finish(0);

    restart_pending_ = false;
    log("Sr");
    reading_ = restart_reads_;
    // DLEN is read here and not at the second ST, so the value in force when the first message
    // ends sets the length of the next.
    remaining_ = bus().value(reg::DLEN);
    phase_ = Phase::Address;
    held_ = 0;
}

// A failure also drops a pending restart. The FIFO is left as it is, so received bytes can still
// be read after DONE.
void Bsc1Model::finish(std::uint32_t status)
{
    status_ |= reg::S_DONE | status;
    log("P");
    if (device_ != nullptr) device_->stop();
    device_ = nullptr;
    active_ = false;
    restart_pending_ = false;
}

}  // namespace sim
