// Property channel of the VideoCore mailbox: one message out through
// mailbox 1, its reply back through mailbox 0, both waits bounded by the
// system timer.
#include "drivers/mailbox.h"

#include <cstdint>

#include "drivers/bcm2835.h"
#include "drivers/mmio.h"
#include "drivers/timer.h"

namespace {

namespace reg = bcm2835::mailbox;

constexpr std::uint32_t WORD_BYTES = sizeof(std::uint32_t);
constexpr std::uint32_t ALIGNMENT = MAILBOX_ALIGNMENT;
constexpr std::uint32_t MAX_BYTES = MAILBOX_MAX_BYTES;
constexpr std::uint64_t TIMEOUT_US = MAILBOX_TIMEOUT_US;
// Size, code and end tag fit in the smallest buffer, one cache line.
constexpr std::uint32_t MIN_BYTES = mmio::DCACHE_LINE;
// A tag's id, value size and code come before its value area.
constexpr std::uint32_t TAG_HEADER_WORDS = 3;
constexpr std::uint32_t FIRST_TAG_WORD = 2;

// Whole cache lines of the buffer's own: invalidating them after the reply
// throws nothing else away. The alignment also leaves the channel bits free.
static_assert(ALIGNMENT == mmio::DCACHE_LINE && ALIGNMENT % (reg::CHANNEL_FIELD + 1) == 0);
static_assert(MAX_BYTES % mmio::DCACHE_LINE == 0 && MIN_BYTES >= 3 * WORD_BYTES);

bool valid_buffer(const std::uint32_t* buffer)
{
    if (buffer == nullptr || reinterpret_cast<std::uintptr_t>(buffer) % ALIGNMENT != 0) return false;
    const std::uint32_t bytes = buffer[0];
    return bytes >= MIN_BYTES && bytes <= MAX_BYTES && bytes % mmio::DCACHE_LINE == 0;
}

// Poll status until the busy flag is clear. The timer is read once before
// the first poll and after each poll that finds the flag set; the first
// reading at or past the deadline gives up. A flag already clear is never
// lost to the time-out.
bool wait_for_clear(bcm2835::Reg status, std::uint32_t busy)
{
    const std::uint64_t deadline = get_systime() + TIMEOUT_US;
    while ((mmio::read(status) & busy) != 0)
        if (get_systime() >= deadline) return false;
    return true;
}

// Words of a value area of size bytes, without overflow for any size.
constexpr std::uint32_t value_words(std::uint32_t bytes) { return bytes / WORD_BYTES + (bytes % WORD_BYTES != 0); }
static_assert(value_words(0xFFFF'FFFF) == 0x4000'0000 && value_words(8) == 2 && value_words(5) == 2);

}  // namespace

int32_t mailbox_property(uint32_t* buffer)
{
    if (!valid_buffer(buffer)) return MAILBOX_BAD_BUFFER;
    const std::uint32_t bytes = buffer[0];
    const std::uint32_t message = (mmio::physical(buffer) | reg::BUS_ALIAS) | reg::CHANNEL_PROPERTY;

    // The VideoCore reads the buffer from memory, not from the ARM's cache.
    mmio::dcache_clean(buffer, bytes);
    if (!wait_for_clear(reg::WRITE_STATUS, reg::STATUS_FULL)) return MAILBOX_BUSY;
    mmio::write(reg::WRITE, message);

    // The reply is the same word back; anything else in mailbox 0 belongs
    // to another channel or an earlier request and is dropped.
    const std::uint64_t deadline = get_systime() + TIMEOUT_US;
    for (;;) {
        if ((mmio::read(reg::STATUS) & reg::STATUS_EMPTY) == 0 && mmio::read(reg::READ) == message) break;
        if (get_systime() >= deadline) return MAILBOX_NO_REPLY;
    }
    // Lines fetched before the VideoCore wrote the reply would hide it.
    mmio::dcache_invalidate(buffer, bytes);
    return buffer[1] == reg::CODE_SUCCESS ? MAILBOX_OK : MAILBOX_REFUSED;
}

const uint32_t* mailbox_tag_values(const uint32_t* buffer, uint32_t index, uint32_t bytes)
{
    if (buffer == nullptr) return nullptr;
    const std::uint32_t size = buffer[0] < MAX_BYTES ? buffer[0] : MAX_BYTES;
    const std::uint32_t words = size / WORD_BYTES;
    std::uint32_t at = FIRST_TAG_WORD;
    for (std::uint32_t n = 0; at + TAG_HEADER_WORDS <= words && buffer[at] != reg::TAG_END; ++n) {
        const std::uint32_t area = buffer[at + 1];
        const std::uint32_t code = buffer[at + 2];
        if (value_words(area) > words - at - TAG_HEADER_WORDS) return nullptr;  // runs past the buffer
        if (n == index) {
            const bool answered = (code & reg::TAG_RESPONSE) != 0 && (code & reg::TAG_LENGTH) >= bytes;
            return answered && bytes <= area ? &buffer[at + TAG_HEADER_WORDS] : nullptr;
        }
        at += TAG_HEADER_WORDS + value_words(area);
    }
    return nullptr;
}
