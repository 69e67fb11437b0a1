// A behavioural model of the BSC1 I2C controller on the simulated bus, with
// simulated slave devices on its SDA1/SCL1 lines.
//
// Time on the I2C bus moves one step (the address byte or one data byte)
// every READS_PER_STEP reads of S: a byte on the bus takes longer than a
// poll. S shows the state as it stands before the time passes, so the first
// read after a start sees TA, and a second ST can join the running transfer. A start (ST with I2CEN) latches A,
// DLEN and READ; the controller takes write data from the FIFO (stalling
// while it is empty, TXW set while it holds fewer than a quarter of its 16
// bytes) and puts read data into it (stalling while it is full; RXD set
// while it holds received bytes). A second ST while a transfer runs is
// remembered: when the running transfer has moved DLEN bytes, a repeated
// start follows with the direction of that ST and the DLEN written since,
// instead of a stop. A missing acknowledge ends the transfer with a stop and
// ERR and DONE set; a slave that holds SCL low for CLKT_STEPS steps ends it
// with CLKT and DONE set (the model ends both failures alike).
// Devices are reached only while GPIO 2 and 3 are in alternate function 0.
//
// What crossed the bus is kept as text, one token per event:
//   S, Sr, P        start, repeated start, stop
//   68W+  68R-      address 0x68 for writing / reading, acknowledged (+) or not (-)
//   10+             data byte 0x10 written, acknowledged (+) or not (-)
//   r2A             data byte 0x2A read
//   CLKT            the slave held SCL past the time-out
// Misuse that would lose data on the board is recorded as a fault.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// A slave on the bus.
class I2cDevice {
public:
    explicit I2cDevice(std::uint8_t address) : address_(address) {}
    virtual ~I2cDevice() = default;

    std::uint8_t address() const { return address_; }  // 7-bit

    // Addressed by a start or repeated start; false: no acknowledge.
    virtual bool start(bool read) = 0;
    // A data byte from the master; false: no acknowledge.
    virtual bool write(std::uint8_t byte) = 0;
    // The next data byte for the master.
    virtual std::uint8_t read() = 0;
    // The master ended the message.
    virtual void stop() = 0;
    // True while the slave holds SCL low after being addressed.
    virtual bool stretching() const = 0;

private:
    std::uint8_t address_;
};

// A register file: 256 byte registers behind an address pointer, like many
// sensors and EEPROMs. The first byte written after a start sets the
// pointer; later bytes are stored from there on; reads return registers from
// the pointer on. The pointer advances after each byte and wraps at 256.
class RegisterFile : public I2cDevice {
public:
    using I2cDevice::I2cDevice;

    std::array<std::uint8_t, 256> registers{};
    std::uint8_t pointer = 0;
    // Data bytes per write message acknowledged (the rest are not).
    std::size_t accepts = SIZE_MAX;
    // Once addressed, hold SCL low for good.
    bool holds_clock = false;

    bool start(bool read) override;
    bool write(std::uint8_t byte) override;
    std::uint8_t read() override;
    void stop() override { addressed_ = false; }
    bool stretching() const override { return holds_clock && addressed_; }

private:
    bool pointer_next_ = false;
    bool addressed_ = false;
    std::size_t written_ = 0;
};

class Bsc1Model {
public:
    static constexpr std::size_t FIFO_DEPTH = 16;
    static constexpr unsigned READS_PER_STEP = 2;
    static constexpr unsigned CLKT_STEPS = 8;

    // Installs itself on bus(); bus().reset() removes it.
    Bsc1Model();
    Bsc1Model(const Bsc1Model&) = delete;
    Bsc1Model& operator=(const Bsc1Model&) = delete;

    void attach(I2cDevice& device) { devices_.push_back(&device); }

    // The bus traffic so far, tokens separated by spaces.
    std::string wire() const;
    void clear_wire() { wire_.clear(); }
    const std::vector<std::string>& faults() const { return faults_; }
    bool transfer_active() const { return active_; }

private:
    enum class Phase { Address, Data };

    std::uint32_t read_c() const { return control_; }
    void write_c(std::uint32_t value);
    std::uint32_t read_s();
    void write_s(std::uint32_t value);
    void write_fifo(std::uint32_t value);
    std::uint32_t read_fifo();

    void start(bool read);
    void step();
    void end_of_bytes();
    void finish(std::uint32_t status);
    I2cDevice* reachable(std::uint8_t address) const;
    void log(std::string token) { wire_.push_back(std::move(token)); }

    std::vector<I2cDevice*> devices_;
    std::uint32_t control_ = 0;  // C without the one-shot ST and CLEAR
    std::uint32_t status_ = 0;   // DONE, ERR, CLKT until cleared
    std::deque<std::uint8_t> fifo_;
    bool fifo_holds_received_ = false;
    bool active_ = false;
    bool reading_ = false;
    Phase phase_ = Phase::Address;
    std::uint32_t remaining_ = 0;
    std::uint8_t address_ = 0;
    I2cDevice* device_ = nullptr;  // the acknowledging slave of this message
    bool restart_pending_ = false;
    bool restart_reads_ = false;
    unsigned held_ = 0;
    unsigned reads_ = 0;  // S reads since the last step
    std::vector<std::string> wire_;
    std::vector<std::string> faults_;
};

}  // namespace sim
