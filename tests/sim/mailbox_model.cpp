/*
 * Plays the firmware's end of the property mailbox. A write to WRITE is handled at once by
 * message(), which checks the request, keeps a copy, has answer_tags() rewrite the caller's buffer
 * in place and queues the reply. STATUS reads then use up the empty countdown before the reply
 * shows, and READ takes the queued words in order. Driver mistakes are collected in faults, and
 * handling goes on where it still can.
 */
#include "tests/sim/mailbox_model.h"

#include <cstdio>

#include "drivers/bcm2835.h"
#include "tests/sim/simbus.h"

namespace sim {
namespace {

namespace m = bcm2835::mailbox;

constexpr std::uint32_t WORD_BYTES = 4;
// The tag, the size of its value area in bytes and the request/response word; the values follow.
constexpr std::uint32_t TAG_HEADER_WORDS = 3;

std::string hex(std::uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// Does the trace show a Clean of physical [address, address + bytes) since
// the mailbox write before the latest one?
bool cleaned(const Trace& trace, mmio::Address address, std::uint32_t bytes)
{
    for (auto it = trace.rbegin(); it != trace.rend(); ++it) {
        // One Clean must cover the whole buffer: 64 bytes from 0x1000 cover 32 bytes at 0x1010,
        // since 0x1030 is not past 0x1040.
        if (it->op == Op::Clean && it->reg <= address && address + bytes <= it->reg + it->value) return true;
        // The newest entry may be the write now being handled, so it does not end the search; an
        // older one does, and a Clean made for an earlier request does not count.
        if (it->op == Op::Write && it->reg == m::WRITE && it != trace.rbegin()) return false;
    }
    return false;
}

}  // namespace

MailboxModel::MailboxModel()
{
    bus().on_read(m::STATUS, [this] { return read_status(); });
    bus().on_read(m::WRITE_STATUS, [this] { return read_write_status(); });
    bus().on_read(m::READ, [this] { return read_mailbox(); });
    bus().on_write(m::WRITE, [this](std::uint32_t word) { message(word); });
}

std::uint32_t MailboxModel::read_status()
{
    // With empty_reads at 2, two reads show EMPTY and the third shows the reply.
    if (empty_left_ > 0) {
        --empty_left_;
        return m::STATUS_EMPTY;
    }
    return replies_.empty() ? m::STATUS_EMPTY : 0;
}

std::uint32_t MailboxModel::read_write_status()
{
    if (full_reads == 0) return 0;
    // FOREVER is not counted down, so the mailbox then stays full.
    if (full_reads != FOREVER) --full_reads;
    return m::STATUS_FULL;
}

std::uint32_t MailboxModel::read_mailbox()
{
    // Reading during the countdown is a fault too, even with a reply queued; the reply stays in
    // the queue.
    if (replies_.empty() || empty_left_ > 0) {
        faults.push_back("READ while mailbox 0 is empty");
        return 0;
    }
    const std::uint32_t word = replies_.front();
    replies_.pop_front();
    return word;
}

void MailboxModel::message(std::uint32_t word)
{
    messages.push_back(word);
    if (full_reads > 0) faults.push_back("WRITE while mailbox 1 is full");
    if ((word & m::CHANNEL_FIELD) != m::CHANNEL_PROPERTY) {
        faults.push_back("message on channel " + std::to_string(word & m::CHANNEL_FIELD));
        return;
    }
    const std::uint32_t bus_address = word & ~m::CHANNEL_FIELD;
    if ((bus_address & m::BUS_ALIAS) != m::BUS_ALIAS) faults.push_back("bus address without the alias: " + hex(word));
    const mmio::Address address = bus_address & ~m::BUS_ALIAS;
    auto* buffer = static_cast<std::uint32_t*>(bus().memory(address));
    if (buffer == nullptr) {
        faults.push_back("no buffer at " + hex(address));
        return;
    }
    const std::uint32_t words = buffer[0] / WORD_BYTES;
    if (!cleaned(bus().trace(), address, buffer[0])) faults.push_back("buffer not cleaned before WRITE");
    // Copied before the answer overwrites the buffer, so a test sees the request as it was sent.
    requests.emplace_back(buffer, buffer + words);

    // The request is on record by now, but no reply is queued for it.
    if (answer == Answer::Silent) return;
    if (answer == Answer::Refuse)
        buffer[1] = m::CODE_ERROR;
    else
        answer_tags(buffer, words);
    // Stray words go ahead of the real reply, which repeats the word the driver wrote, so a driver
    // has to compare words to find its own.
    for (std::uint32_t s : stray) replies_.push_back(s);
    replies_.push_back(word);
    empty_left_ = empty_reads;
}

void MailboxModel::answer_tags(std::uint32_t* buffer, std::uint32_t words)
{
    buffer[1] = m::CODE_SUCCESS;
    std::uint32_t at = 2;
    // Stops at the end tag, or when the words left cannot hold a whole tag header.
    for (int index = 0; at + TAG_HEADER_WORDS <= words && buffer[at] != m::TAG_END; ++index) {
        const std::uint32_t tag = buffer[at], area = buffer[at + 1];
        std::uint32_t* values = &buffer[at + TAG_HEADER_WORDS];
        std::uint32_t length = 0;
        bool known = true;
        switch (tag) {
        case m::TAG_GET_BOARD_REVISION:
            values[0] = revision;
            length = 4;
            break;
        case m::TAG_GET_ARM_MEMORY:
            values[0] = memory_base;
            values[1] = memory_size;
            length = 8;
            break;
        case m::TAG_GET_CLOCK_RATE: {
            auto it = clocks.find(values[0]);
            // A clock missing from the table is answered with rate 0; the clock's id stays in the
            // first word.
            values[1] = it == clocks.end() ? 0 : it->second;
            length = 8;
            break;
        }
        case m::TAG_SET_PHYSICAL_SIZE:
        case m::TAG_SET_VIRTUAL_SIZE:
            // A size that is zero or too large changes nothing, and the answer then gives the size
            // still in force.
            if (values[0] != 0 && values[1] != 0 && values[0] <= fb_max_side && values[1] <= fb_max_side) {
                fb_width = values[0];
                fb_height = values[1];
            }
            values[0] = fb_width;
            values[1] = fb_height;
            length = 8;
            break;
        case m::TAG_SET_VIRTUAL_OFFSET:
            values[0] = values[1] = 0;
            length = 8;
            break;
        case m::TAG_SET_DEPTH:
            if (values[0] == 8 || values[0] == 16 || values[0] == 24 || values[0] == 32) fb_depth = values[0];
            values[0] = fb_depth;
            length = 4;
            break;
        case m::TAG_SET_PIXEL_ORDER:
            if (fb_order_taken) fb_order = values[0];
            values[0] = fb_order;
            length = 4;
            break;
        case m::TAG_ALLOCATE_BUFFER: {
            length = 8;
            if (fb_no_buffer) {
                values[0] = values[1] = 0;
                break;
            }
            const std::uint32_t size = fb_pitch() * fb_height;
            // The pixels start out filled with GUARD as well. The address must be taken after this
            // line, since assign may move the storage.
            fb_memory.assign(GUARD_BYTES + size + GUARD_BYTES, GUARD);
            values[0] = bus().physical(fb_pixels()) | 0xC000'0000;
            values[1] = size;
            ++fb_allocations;
            break;
        }
        case m::TAG_GET_PITCH:
            values[0] = fb_pitch();
            length = 4;
            break;
        case m::TAG_RELEASE_BUFFER:
            ++fb_releases;
            length = 0;
            break;
        default:
            known = false;
            faults.push_back("unknown tag " + hex(tag));
            break;
        }
        if (length > area) faults.push_back("value area of tag " + hex(tag) + " too small");
        if (index == short_tag) length -= WORD_BYTES;
        // An unanswered tag keeps its request word, although its values have already been filled
        // in.
        if (known && index != unanswered_tag) buffer[at + 2] = m::TAG_RESPONSE | length;
        // Moves on by the area the request reserved, not by the answer's length, rounded up to
        // words: an area of 5 bytes takes 2 words, 5 with the header.
        at += TAG_HEADER_WORDS + (area + WORD_BYTES - 1) / WORD_BYTES;
    }
}

}  // namespace sim
