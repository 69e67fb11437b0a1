// The serial loader's upload frame, and its answers: a pure unit, built into
// the loader image and the host tests alike (tools/load.py speaks the same
// format).
//
// An upload is a header of LOADER_HEADER_BYTES, then the payload. Every word
// of the header is little-endian:
//
//   0   magic         LOADER_MAGIC ("LUBL" in the order sent)
//   4   load address  where the payload's first byte goes
//   8   size          payload bytes, 1 or more
//   12  entry         the address the loader jumps to, within the payload
//   16  payload CRC   CRC-32 (IEEE 802.3, as zlib's crc32) of the payload
//   20  baud          the rate the host wants for the payload; 0 keeps the line's
//   24  header CRC    CRC-32 of bytes 0-23
//
// The loader answers each step with one line starting "loader: ":
// "ready ..." while it waits for a header, "receiving ..." when it takes
// one, "baud ..." when it agrees to another rate for the payload,
// "starting ..." after a good payload, "refused: ..." (then "ready" again)
// for anything else. Nothing runs unless its whole payload arrived with the
// right CRC.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    LOADER_MAGIC = 0x4C42554Cu,  // 'L' 'U' 'B' 'L'
    LOADER_HEADER_BYTES = 28,
    LOADER_ANSWER_MAX = 128,     // the longest answer line, its line feed and NUL included
};

struct loader_header {
    uint32_t magic;
    uint32_t load_address;
    uint32_t size;
    uint32_t entry;
    uint32_t payload_crc;
    uint32_t baud;
};

// The memory an upload may use, as the loader sees it: the ARM's RAM
// [ram_start, ram_end) (the VideoCore's memory begins at ram_end), the
// loader's own [loader_start, loader_end), the boot data the firmware left
// (ATAGs or device tree) at [boot_data_start, boot_data_end), empty when
// start equals end.
struct loader_memory {
    uint32_t ram_start;
    uint32_t ram_end;
    uint32_t loader_start;
    uint32_t loader_end;
    uint32_t boot_data_start;
    uint32_t boot_data_end;
};

// What the loader makes of an upload.
enum loader_verdict {
    LOADER_ACCEPTED = 0,
    LOADER_BAD_MAGIC,        // the first word is not LOADER_MAGIC
    LOADER_BAD_HEADER_CRC,   // the header was damaged on the line
    LOADER_EMPTY,            // size 0
    LOADER_TOO_LARGE,        // more bytes than the RAM below the loader
    LOADER_OVER_LOADER,      // the range overlaps the loader
    LOADER_OVER_VIDEOCORE,   // the range reaches past the ARM's RAM (or wraps)
    LOADER_OVER_BOOT_DATA,   // the range overlaps the ATAGs or the device tree
    LOADER_ENTRY_OUTSIDE,    // the entry point is not within the payload
    LOADER_BAD_PAYLOAD_CRC,  // the payload arrived damaged
    LOADER_TIMED_OUT,        // the line fell silent in the middle of an upload
};

// CRC-32 of length bytes, continuing from crc (0 for the first block):
// crc32(crc32(0, a), b) is the CRC of a followed by b.
uint32_t loader_crc32(uint32_t crc, const uint8_t* bytes, uint32_t length);

// The header's bytes, its header CRC computed; magic is written as given.
void loader_encode_header(const struct loader_header* header, uint8_t out[LOADER_HEADER_BYTES]);

// Read a header: LOADER_ACCEPTED with *header filled, LOADER_BAD_MAGIC or
// LOADER_BAD_HEADER_CRC (header->magic is filled either way).
enum loader_verdict loader_decode_header(const uint8_t in[LOADER_HEADER_BYTES], struct loader_header* header);

// Whether a decoded header's payload may be received: LOADER_ACCEPTED, or the
// first of LOADER_EMPTY, LOADER_TOO_LARGE, LOADER_OVER_LOADER,
// LOADER_OVER_VIDEOCORE, LOADER_OVER_BOOT_DATA, LOADER_ENTRY_OUTSIDE that holds.
enum loader_verdict loader_check_header(const struct loader_header* header, const struct loader_memory* memory);

// The bytes of boot data at p, at most limit: a flattened device tree (its
// big-endian magic 0xD00DFEED and total size), or an ATAG list (ATAG_CORE
// first, up to and including ATAG_NONE). 0 when p holds neither, or the
// structure does not fit within limit.
uint32_t loader_boot_data_bytes(const uint8_t* p, uint32_t limit);

// Answer lines, each ending in a line feed, written to out (capacity
// LOADER_ANSWER_MAX) with a NUL; the number of bytes before the NUL.
// "loader: ready for an image in 0x...-0x... at ... baud"
uint32_t loader_ready_line(char* out, const struct loader_memory* memory, uint32_t baud);
// "loader: receiving N bytes at 0x..., entry 0x..."
uint32_t loader_receiving_line(char* out, const struct loader_header* header);
// "loader: baud N" (the payload follows at N baud)
uint32_t loader_baud_line(char* out, uint32_t baud);
// "loader: starting 0x... (CRC 0x... good)"
uint32_t loader_starting_line(char* out, const struct loader_header* header);
// "loader: refused: ..." saying why; received counts the payload bytes that
// arrived before a time-out (header bytes when no header was taken: then
// header is null).
uint32_t loader_refusal_line(char* out, enum loader_verdict verdict, const struct loader_header* header,
                             const struct loader_memory* memory, uint32_t received, uint32_t crc);

#ifdef __cplusplus
}
#endif
