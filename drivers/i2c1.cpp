// I2C master on BSC1: whole messages through the controller's FIFO, polled.
#include "drivers/i2c1.h"

#include <cstdint>

#include "drivers/bcm2835.h"
#include "drivers/delay.h"
#include "drivers/gpio.h"
#include "drivers/mmio.h"

namespace {

namespace reg = bcm2835::bsc1;

// The BSC's core-clock input runs at 150 MHz: 150 MHz / 1500 = 100 kHz SCL.
constexpr std::uint16_t STANDARD_MODE_DIVIDER = 1500;

}  // namespace

extern "C" {
uint16_t divider = STANDARD_MODE_DIVIDER;
int32_t readmode = 0;
uint8_t txBuffer[WIRE1_BUFFER_LENGTH];
uint32_t txBufferIndex = 0;
uint32_t txBufferLength = 0;
uint8_t rxBuffer[WIRE1_BUFFER_LENGTH];
uint32_t rxBufferIndex = 0;
uint32_t rxBufferLength = 0;
}

namespace {

// BSC1's SDA and SCL are alternate function 0 of these pins.
constexpr int32_t PIN_SDA1 = 2;
constexpr int32_t PIN_SCL1 = 3;

constexpr std::uint32_t BUFFER_LENGTH = WIRE1_BUFFER_LENGTH;

// Bytes put in the FIFO before a write starts. Only these reach the FIFO on
// the repeated-start path, where nothing refills it.
constexpr std::uint32_t PREFILL = WIRE1_JOINED_WRITE_MAX;

// DONE, ERR and CLKT are cleared by writing 1 to them.
constexpr std::uint32_t S_CLEAR_STATUS = reg::S_CLKT | reg::S_ERR | reg::S_DONE;
constexpr std::uint32_t C_START = reg::C_I2CEN | reg::C_ST;

// After the read is started behind the queued write, wait until the write
// has gone out: 1747 µs per written byte and one more for the address byte,
// each byte nine SCL cycles (eight bits and the acknowledge), which covers
// bus clocks down to about 5 kHz.
constexpr std::uint32_t JOINED_PAUSE_PER_BYTE_US = 1747;

// readmode while a joined write waits for Wire1_requestFrom.
constexpr int32_t WRITE_QUEUED = 1;
constexpr int32_t NOTHING_QUEUED = 0;

enum class Stop : bool { Hold, Send };

// The 8-bit form carries the read/write bit in bit 0; A takes the 7 bits above.
constexpr std::uint32_t slave_address(std::uint8_t address) { return address >> 1; }
static_assert(slave_address(0xD0) == 0x68 && slave_address(0xD1) == 0x68);

bool status(std::uint32_t bit) { return (mmio::read(reg::S) & bit) != 0; }

// A transfer that ends in a NACK or a clock-stretch time-out also shows
// DONE, so the error bits decide the outcome of a finished transfer.
constexpr int32_t outcome(std::uint32_t s)
{
    if (s & reg::S_ERR) return WIRE1_NACK;
    if (s & reg::S_CLKT) return WIRE1_CLOCK_TIMEOUT;
    return WIRE1_SUCCESS;
}
static_assert(outcome(reg::S_DONE | reg::S_ERR) == WIRE1_NACK);
static_assert(outcome(reg::S_DONE | reg::S_CLKT) == WIRE1_CLOCK_TIMEOUT);
static_assert(outcome(reg::S_DONE) == WIRE1_SUCCESS);

// Take one received byte from the FIFO if rxBuffer has room and RXD shows one.
bool take_received_byte()
{
    if (rxBufferIndex >= rxBufferLength || !status(reg::S_RXD)) return false;
    rxBuffer[rxBufferIndex++] = static_cast<std::uint8_t>(mmio::read(reg::FIFO));
    return true;
}

}  // namespace

void Wire1_setSpeed(uint32_t value) { divider = static_cast<std::uint16_t>(value); }

void Wire1_begin(void)
{
    // A joined write still waiting for its read is abandoned: the next
    // transfer is a plain one (its FIFO clear drops the queued bytes).
    readmode = NOTHING_QUEUED;
    pinMode(PIN_SDA1, PIN_ALT0);
    pinMode(PIN_SCL1, PIN_ALT0);
    mmio::write(reg::DIV, divider);
    txBufferIndex = 0;
    txBufferLength = 0;
    rxBufferIndex = 0;
    rxBufferLength = 0;
}

void Wire1_beginTransmission(uint8_t address)
{
    readmode = NOTHING_QUEUED;  // a new message abandons a joined write
    txBufferIndex = 0;
    txBufferLength = 0;
    mmio::write(reg::A, slave_address(address));
    mmio::clear_bits(reg::C, reg::C_READ);
}

uint32_t Wire1_writeByte(uint8_t byte)
{
    if (txBufferIndex >= BUFFER_LENGTH) return 0;
    txBuffer[txBufferIndex++] = byte;
    return 1;
}

uint32_t Wire1_writeString(const char* text)
{
    if (text == nullptr) return 0;
    std::uint32_t length = 0;
    while (text[length] != '\0') ++length;

    std::uint32_t appended = 0;
    while (appended < length && txBufferIndex < BUFFER_LENGTH)
        txBuffer[txBufferIndex++] = static_cast<std::uint8_t>(text[appended++]);
    return appended;
}

uint32_t Wire1_writeData(const uint8_t* data, uint32_t count)
{
    if (data == nullptr || count == 0 || txBufferIndex >= BUFFER_LENGTH) return 0;
    std::uint32_t appended = 0;
    while (appended < count && txBufferIndex < BUFFER_LENGTH)
        txBuffer[txBufferIndex++] = data[appended++];
    return appended;
}

int32_t Wire1_endTransmission(int32_t stop)
{
    const Stop ending = stop != 0 ? Stop::Send : Stop::Hold;
    // A joined write can only send what is in the FIFO when it starts:
    // refuse one that could not complete rather than start it.
    if (ending == Stop::Hold && txBufferIndex > PREFILL) return WIRE1_TOO_LONG;

    txBufferLength = txBufferIndex;
    mmio::write(reg::S, S_CLEAR_STATUS);
    // A message is a write, even sent again after Wire1_requestFrom set READ:
    // the same access that clears the FIFO clears READ, for both endings.
    mmio::set_field(reg::C, reg::C_READ | reg::C_CLEAR, reg::C_CLEAR);
    mmio::write(reg::DLEN, txBufferLength);

    std::uint32_t sent = 0;
    for (; sent < txBufferLength && sent < PREFILL; ++sent) mmio::write(reg::FIFO, txBuffer[sent]);

    if (ending == Stop::Hold) {
        // DLEN and the FIFO hold the write; Wire1_requestFrom starts it.
        readmode = WRITE_QUEUED;
        return WIRE1_SUCCESS;
    }
    // Sent on its own, the message replaces any joined write still queued:
    // a later read must not start a write that is no longer in the FIFO.
    readmode = NOTHING_QUEUED;

    mmio::set_bits(reg::C, C_START);
    for (;;) {
        const std::uint32_t s = mmio::read(reg::S);
        if (s & reg::S_DONE) return outcome(s);
        if (status(reg::S_ERR)) return WIRE1_NACK;
        if (status(reg::S_CLKT)) return WIRE1_CLOCK_TIMEOUT;
        // TXW: the FIFO is running low; top it up a byte at a time.
        if (sent < txBufferLength && status(reg::S_TXW)) mmio::write(reg::FIFO, txBuffer[sent++]);
    }
}

uint32_t Wire1_requestFrom(uint8_t address, uint32_t count)
{
    rxBufferIndex = 0;
    rxBufferLength = count < BUFFER_LENGTH ? count : BUFFER_LENGTH;

    if (readmode != WRITE_QUEUED) {
        mmio::write(reg::S, S_CLEAR_STATUS);
        mmio::set_bits(reg::C, reg::C_CLEAR);
        mmio::write(reg::A, slave_address(address));
        mmio::write(reg::DLEN, rxBufferLength);
        mmio::set_bits(reg::C, reg::C_READ);
        mmio::set_bits(reg::C, C_START);
    } else {
        readmode = NOTHING_QUEUED;
        // Start the queued write; once it is under way (TA), a second ST with
        // READ and the read length makes the controller follow the write with
        // a repeated start and the read, to the same address, with no stop
        // between them.
        mmio::set_bits(reg::C, C_START);
        while (!status(reg::S_TA)) {
        }
        mmio::write(reg::DLEN, rxBufferLength);
        mmio::set_bits(reg::C, reg::C_READ);
        mmio::set_bits(reg::C, reg::C_ST);
        delayMicroseconds(JOINED_PAUSE_PER_BYTE_US * (txBufferLength + 1));
    }

    for (;;) {
        if (status(reg::S_DONE)) break;
        if (status(reg::S_ERR) || status(reg::S_CLKT)) break;
        take_received_byte();
    }
    // Bytes that arrived with the end of the transfer are still in the FIFO.
    while (take_received_byte()) {
    }

    rxBufferLength = rxBufferIndex;
    rxBufferIndex = 0;
    return rxBufferLength;
}

uint32_t Wire1_available(void) { return rxBufferLength - rxBufferIndex; }

int32_t Wire1_read(void)
{
    if (rxBufferIndex >= rxBufferLength) return 0;
    return rxBuffer[rxBufferIndex++];
}
