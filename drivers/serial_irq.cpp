// UART0 by interrupt: two rings between the program and the PL011's FIFOs.
//
// Receiving: the RX interrupt fires when the receive FIFO reaches its
// trigger level (half full, 8 bytes), RT when fewer bytes wait and the line
// has been idle for 32 bit times; either way the handler empties the FIFO
// into the ring, and both clear as the FIFO empties. Sending: a byte goes
// straight into the transmit FIFO while the ring is empty and the FIFO has
// room; otherwise into the ring, with the TX interrupt on until the ring is
// empty again.
#include "drivers/serial.h"

#include <cstdint>

#include "drivers/alarm.h"
#include "drivers/bcm2835.h"
#include "drivers/core.h"
#include "drivers/fiq_refusal.h"
#include "drivers/irq.h"
#include "drivers/mmio.h"
#include "drivers/timer.h"

namespace {

namespace reg = bcm2835::uart0;

constexpr std::uint64_t NO_LIMIT = ~std::uint64_t{0};
constexpr std::uint32_t RECEIVE = reg::INT_RX | reg::INT_RT;

// One direction's ring: head is where the next byte goes, tail where the
// oldest is; one place stays free, so that head == tail means empty.
struct Ring {
    std::uint8_t* bytes;
    std::uint32_t size;
    std::uint32_t head;
    std::uint32_t tail;

    bool empty() const { return head == tail; }
    std::uint32_t next(std::uint32_t i) const { return i + 1 == size ? 0 : i + 1; }
    bool full() const { return next(head) == tail; }
    std::uint32_t count() const { return head >= tail ? head - tail : head + size - tail; }
    void put(std::uint8_t b)
    {
        bytes[head] = b;
        head = next(head);
    }
    std::uint8_t take()
    {
        const std::uint8_t b = bytes[tail];
        tail = next(tail);
        return b;
    }
};

std::uint8_t rx_storage[UART0_RING_MAX + 1];
std::uint8_t tx_storage[UART0_RING_MAX + 1];
Ring rx;
Ring tx;
bool active;
std::uint32_t overruns;
std::uint32_t mask;  // IMSC as last written

bool fifo_full() { return (mmio::read(reg::FR) & reg::FR_TXFF) != 0; }

bool transmitter_on()
{
    constexpr std::uint32_t ON = reg::CR_UARTEN | reg::CR_TXE;
    return (mmio::read(reg::CR) & ON) == ON;
}

// The transmit ring's state as uart0_irq_begin and the ring's own steps
// leave it.
bool tx_sane()
{
    return tx.bytes == tx_storage && tx.size >= 2 && tx.size <= UART0_RING_MAX + 1 && tx.head < tx.size &&
           tx.tail < tx.size;
}

void set_mask(std::uint32_t bits)
{
    if (bits == mask) return;
    mask = bits;
    mmio::write(reg::IMSC, bits);
}

// Everything waiting in the receive FIFO into the ring. A byte with the
// overrun flag follows bytes the FIFO had no room for.
void receive()
{
    while ((mmio::read(reg::FR) & reg::FR_RXFE) == 0) {
        const std::uint32_t word = mmio::read(reg::DR);
        if ((word & reg::DR_OE) != 0) ++overruns;
        if (rx.full())
            ++overruns;
        else
            rx.put(static_cast<std::uint8_t>(word & reg::DR_DATA));
    }
}

// Waiting bytes into the transmit FIFO while it has room; the TX interrupt
// off once none wait.
void transmit()
{
    while (!tx.empty() && !fifo_full()) mmio::write(reg::DR, tx.take());
    if (tx.empty()) set_mask(mask & ~reg::INT_TX);
}

void serve(void*)
{
    receive();
    if ((mask & reg::INT_TX) != 0) transmit();
    // An overrun flag is cleared here; RX, RT and TX clear themselves.
    if ((mmio::read(reg::MIS) & reg::INT_OE) != 0) mmio::write(reg::ICR, reg::INT_OE);
}

void wake(void*) {}

}  // namespace

int32_t uart0_irq_begin(uint32_t rx_bytes, uint32_t tx_bytes)
{
    refuse_in_fiq("uart0_irq_begin", __builtin_return_address(0));
    if (rx_bytes == 0 || rx_bytes > UART0_RING_MAX || tx_bytes == 0 || tx_bytes > UART0_RING_MAX) return -1;
    const std::uint32_t state = irq_save();
    rx = {rx_storage, rx_bytes + 1, 0, 0};
    tx = {tx_storage, tx_bytes + 1, 0, 0};
    overruns = 0;
    active = true;
    mmio::write(reg::IMSC, 0);
    mmio::write(reg::ICR, reg::INT_ALL);
    mmio::write(reg::IFLS, reg::IFLS_RX_HALF | reg::IFLS_TX_EIGHTH);
    mask = RECEIVE;
    mmio::write(reg::IMSC, mask);
    irq_restore(state);
    irq_attach(IRQ_UART0, serve, nullptr);
    return 0;
}

int32_t uart0_irq_active(void) { return active ? 1 : 0; }

uint32_t uart0_rx_overruns(void) { return overruns; }

int32_t uart0_irq_available(void)
{
    refuse_in_fiq("uart0_irq_available", __builtin_return_address(0));
    const std::uint32_t state = irq_save();
    const std::uint32_t n = rx.count();
    irq_restore(state);
    return static_cast<int32_t>(n);
}

int32_t uart0_irq_getc(void)
{
    refuse_in_fiq("uart0_irq_getc", __builtin_return_address(0));
    const std::uint64_t limit = read_to;
    const std::uint64_t deadline = limit == NO_LIMIT ? NO_LIMIT : get_systime() + limit;
    // The time-out's alarm wakes the wait below.
    const std::int32_t alarm = limit == NO_LIMIT ? -1 : alarm_at(deadline, wake, nullptr);
    std::uint32_t state = irq_save();
    int32_t result = -1;
    for (;;) {
        if (!rx.empty()) {
            result = rx.take();
            break;
        }
        if (deadline != NO_LIMIT && get_systime() >= deadline) break;
        irq_wait(state);
    }
    irq_restore(state);
    if (alarm >= 0) alarm_cancel(alarm);
    return result;
}

int32_t uart0_irq_putc(uint8_t ch)
{
    refuse_in_fiq("uart0_irq_putc", __builtin_return_address(0));
    const std::uint32_t state = irq_save();
    // A full ring drains as the TX interrupt empties it; where no
    // interrupt can be taken (IRQ masked, or in a handler) a byte is
    // handed over here.
    const bool can_wait = (state & core::PSR_I) == 0 && !core::in_interrupt_mode(core::cpsr());
    while (tx.full()) {
        if (can_wait) {
            irq_wait(state);
        } else {
            while (fifo_full()) {
            }
            mmio::write(reg::DR, tx.take());
        }
    }
    if (tx.empty() && !fifo_full()) {
        mmio::write(reg::DR, ch);
    } else {
        tx.put(ch);
        set_mask(mask | reg::INT_TX);
    }
    irq_restore(state);
    return 1;
}

void uart0_irq_flush(void)
{
    if (!active) return;
    const std::uint32_t state = irq_save();
    // From main with IRQ on, the TX interrupt drains the ring while the core
    // sleeps, other handlers running meanwhile: a full ring takes over a
    // second at 115200 baud. Masked or in a handler (the exit path, a
    // report), the bytes are handed over here.
    const bool can_wait = (state & core::PSR_I) == 0 && !core::in_interrupt_mode(core::cpsr());
    while (!tx.empty()) {
        if (can_wait) {
            if (!transmitter_on()) break;  // nothing would drain
            set_mask(mask | reg::INT_TX);
            irq_wait(state);
            continue;
        }
        while (fifo_full()) {
            if (!transmitter_on()) {
                irq_restore(state);
                return;
            }
        }
        mmio::write(reg::DR, tx.take());
    }
    if (tx.empty()) set_mask(mask & ~reg::INT_TX);
    irq_restore(state);
}

void uart0_irq_salvage(void (*put)(char c))
{
    if (!active || put == nullptr || !tx_sane()) return;
    for (std::uint32_t n = tx.count(); n > 0; --n) put(static_cast<char>(tx.take()));
}
