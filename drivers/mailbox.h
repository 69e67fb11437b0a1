// The VideoCore's property interface: mailbox channel 8, polled. A property
// buffer is a list of 32-bit words: its size in bytes, a code (0 in a
// request), the tags, and the end tag 0. Each tag is its id, the size of its
// value area in bytes, its code (0 in a request; in the reply bit 31 set and
// bits 30-0 the length of the answer) and the value area. The VideoCore
// answers in the same buffer.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Results of mailbox_property.
enum {
    MAILBOX_OK = 0,          // answered, response code success
    MAILBOX_BAD_BUFFER = -1, // null, not 32-byte aligned, or a size that is not a multiple of
                             // 32 from 32 to MAILBOX_MAX_BYTES: no register touched
    MAILBOX_BUSY = -2,       // the VideoCore took no message for MAILBOX_TIMEOUT_US
    MAILBOX_NO_REPLY = -3,   // handed over, but no reply within MAILBOX_TIMEOUT_US
    MAILBOX_REFUSED = -4,    // replied with a code other than success (0x80000001:
                             // the VideoCore could not parse the buffer)
};

// Buffers are handed over by their bus address, whose low 4 bits carry the
// channel, and their data cache lines are cleaned and then invalidated: they
// must be 32-byte aligned and a whole number of 32-byte lines long (the
// size in buffer[0]), so that no other data shares a line and is lost.
enum { MAILBOX_ALIGNMENT = 32 };
// The largest buffer taken, in bytes.
enum { MAILBOX_MAX_BYTES = 4096 };
// Each of the two waits (for room in the mailbox, for the reply) gives up
// after this many microseconds on the system timer.
enum { MAILBOX_TIMEOUT_US = 100000 };

// Hand a property buffer (buffer[0]: its size in bytes) to the VideoCore and
// wait for its reply in the same buffer; replies on other channels are
// dropped. The data cache lines over the buffer are cleaned before and
// invalidated after, so the buffer must have its cache lines to itself:
// 32-byte aligned, a multiple of 32 bytes long, or it is refused with
// MAILBOX_BAD_BUFFER. After MAILBOX_NO_REPLY the
// VideoCore may still write the buffer later.
int32_t mailbox_property(uint32_t* buffer);

// In an answered buffer, the value area of tag number index (0 for the
// first), if the VideoCore answered that tag (code bit 31) with at least
// bytes bytes that fit its value area; otherwise null. Only words within
// the buffer's size, before the end tag, are read.
const uint32_t* mailbox_tag_values(const uint32_t* buffer, uint32_t index, uint32_t bytes);

#ifdef __cplusplus
}
#endif
