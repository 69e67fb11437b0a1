// A VideoCore behind the property mailbox (channel 8) on the simulated bus.
//
// A word written to mailbox 1 (WRITE) names a buffer by its bus address: the
// model finds the buffer through the bus's stand-in physical addresses, keeps
// a copy of it as handed over, answers the tags it knows in place and queues
// the same word in mailbox 0 (READ) as the reply, behind any stray words a
// test queued for other channels. What it answers:
//   GET_BOARD_REVISION  the revision         GET_ARM_MEMORY  base, size
//   GET_CLOCK_RATE      the clock's id and its rate (0 Hz for a clock it lacks)
//   the framebuffer's   SET_PHYSICAL_SIZE, SET_VIRTUAL_SIZE, SET_VIRTUAL_OFFSET,
//   tags                SET_DEPTH, SET_PIXEL_ORDER, ALLOCATE_BUFFER, GET_PITCH,
//                       RELEASE_BUFFER: a buffer of host memory (between guard
//                       bytes) at a stand-in bus address with the alias 0xC
// A test can make it refuse the whole buffer (response code 0x80000001),
// answer one tag short (4 bytes fewer than the answer needs) or not at all,
// stay silent, keep mailbox 1 full for a number of status reads, or keep
// mailbox 0 empty for a number of status reads before the reply shows.
// Misuse is recorded as a fault: a write while mailbox 1 is full, a READ
// while mailbox 0 is empty, an address that is no buffer, a buffer whose
// data cache lines were not cleaned before its message.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace sim {

class MailboxModel {
public:
    static constexpr unsigned FOREVER = std::numeric_limits<unsigned>::max();
    static constexpr int NO_TAG = -1;

    enum class Answer { Tags, Refuse, Silent };

    // Installs itself on bus(); bus().reset() removes it.
    MailboxModel();
    MailboxModel(const MailboxModel&) = delete;
    MailboxModel& operator=(const MailboxModel&) = delete;

    // What it reports: QEMU's raspi0 unless a test changes it.
    std::uint32_t revision = 0x0092'0092;
    std::uint32_t memory_base = 0;
    std::uint32_t memory_size = 0x1C00'0000;
    std::map<std::uint32_t, std::uint32_t> clocks{{2, 3'000'000}, {3, 700'000'000}, {4, 700'000'000}};

    // The framebuffer. Sizes above fb_max_side and depths other than 8, 16,
    // 24 and 32 are not taken: the tags answer the values held before
    // (initially 640 x 480 x 16, order 1). Each row's pitch is the pixels'
    // bytes plus fb_row_padding; fb_order_taken false answers order 1
    // whatever is asked; fb_no_buffer answers the allocation with 0, 0.
    static constexpr std::uint8_t GUARD = 0xA5;
    static constexpr std::uint32_t GUARD_BYTES = 4096;
    std::uint32_t fb_max_side = 2048;
    std::uint32_t fb_row_padding = 0;
    bool fb_order_taken = true;
    bool fb_no_buffer = false;
    std::uint32_t fb_width = 640, fb_height = 480, fb_depth = 16, fb_order = 1;
    // GUARD_BYTES of GUARD, the buffer (filled with GUARD too), GUARD_BYTES.
    std::vector<std::uint8_t> fb_memory;
    std::uint32_t fb_allocations = 0, fb_releases = 0;
    std::uint8_t* fb_pixels() { return fb_memory.empty() ? nullptr : fb_memory.data() + GUARD_BYTES; }
    std::uint32_t fb_pitch() const { return fb_width * (fb_depth / 8) + fb_row_padding; }

    Answer answer = Answer::Tags;
    int short_tag = NO_TAG;       // index of the tag answered 4 bytes short
    int unanswered_tag = NO_TAG;  // index of the tag left without its response bit
    unsigned full_reads = 0;      // WRITE_STATUS reads that show FULL
    unsigned empty_reads = 0;     // STATUS reads after a message that show EMPTY
    std::vector<std::uint32_t> stray;  // queued ahead of each reply

    // Each buffer as it was handed over, word for word.
    std::vector<std::vector<std::uint32_t>> requests;
    std::vector<std::uint32_t> messages;  // every word written to WRITE
    std::vector<std::string> faults;

private:
    std::uint32_t read_status();
    std::uint32_t read_write_status();
    std::uint32_t read_mailbox();
    void message(std::uint32_t word);
    void answer_tags(std::uint32_t* buffer, std::uint32_t words);

    std::deque<std::uint32_t> replies_;
    unsigned empty_left_ = 0;
};

}  // namespace sim
