// A behavioural model of UART0 (PL011) on the simulated bus, for tests where
// the sequence of bytes matters more than the exact trace.
//
// Receive FIFO: words queued by the test, each available from a time on the
// scripted clock (at once without a clock); FR shows RXFE while none is
// available, and a DR read takes the oldest one. Transmit FIFO: takes
// tx_room more bytes (unlimited by default) and then shows TXFF for good;
// every DR write is recorded. Misuse (reading DR while RXFE, writing DR while
// TXFF) is recorded so that tests can assert that it never happens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "drivers/bcm2835.h"
#include "tests/sim/clock.h"
#include "tests/sim/simbus.h"

namespace sim {

class UartModel {
public:
    static constexpr std::size_t UNLIMITED = std::numeric_limits<std::size_t>::max();

    // Installs itself on bus(); bus().reset() removes it.
    explicit UartModel(const Clock* clock = nullptr) : clock_(clock)
    {
        namespace u = bcm2835::uart0;
        bus().on_read(u::FR, [this] {
            std::uint32_t fr = 0;
            if (!rx_ready()) fr |= u::FR_RXFE;
            if (tx_room == 0) fr |= u::FR_TXFF;
            return fr;
        });
        bus().on_read(u::DR, [this] {
            if (!rx_ready()) {
                read_while_empty = true;
                return std::uint32_t{0};
            }
            const std::uint32_t word = rx_.front().word;
            rx_.pop_front();
            return word;
        });
        bus().on_write(u::DR, [this](std::uint32_t word) {
            if (tx_room == 0) {
                wrote_while_full = true;
                return;
            }
            if (tx_room != UNLIMITED) --tx_room;
            tx_words.push_back(word);
            sent.push_back(static_cast<char>(word & 0xFF));
        });
    }
    UartModel(const UartModel&) = delete;
    UartModel& operator=(const UartModel&) = delete;

    // A word (byte in bits 7-0, error flags above) arriving at time `at`.
    void receive(std::uint32_t word, std::uint64_t at = 0) { rx_.push_back({word, at}); }
    void receive(const std::string& bytes, std::uint64_t at = 0)
    {
        for (unsigned char c : bytes) receive(c, at);
    }
    std::size_t rx_waiting() const { return rx_.size(); }

    std::size_t tx_room = UNLIMITED;
    std::vector<std::uint32_t> tx_words;  // every word written to DR
    std::string sent;                     // their bytes
    bool read_while_empty = false;
    bool wrote_while_full = false;

private:
    struct Arrival {
        std::uint32_t word;
        std::uint64_t at;
    };
    bool rx_ready() const
    {
        return !rx_.empty() && (clock_ == nullptr || rx_.front().at <= clock_->now());
    }

    const Clock* clock_;
    std::deque<Arrival> rx_;
};

}  // namespace sim
