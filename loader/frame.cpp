// The upload frame and the loader's answers (loader/frame.h): no register,
// no library call, so the host tests run the very code the loader does.
#include "loader/frame.h"

#include <stddef.h>

namespace {

// The reflected IEEE 802.3 polynomial, one table entry per byte value.
constexpr uint32_t CRC_POLYNOMIAL = 0xEDB88320u;

// The array sits in a struct because a function can return a struct by value but not a bare array.
struct CrcTable {
    uint32_t entry[256];
};

constexpr CrcTable make_crc_table()
{
    CrcTable table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // The polynomial is reflected, so the low bit leaves first, and a set one folds the
        // polynomial in. For n = 0x80, seven plain shifts leave 1 and the eighth step gives
        // 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ CRC_POLYNOMIAL : c >> 1;
        table.entry[n] = c;
    }
    return table;
}

constexpr CrcTable CRC_TABLE = make_crc_table();
static_assert(CRC_TABLE.entry[1] == 0x77073096u && CRC_TABLE.entry[255] == 0x2D02EF8Du);

// The CRC fills bytes 24 to 27 and covers the six words before it.
constexpr uint32_t HEADER_CRC_OFFSET = 24;
constexpr uint32_t WORDS_BEFORE_CRC = HEADER_CRC_OFFSET / 4;

// Boot data the firmware leaves for the kernel.
constexpr uint32_t FDT_MAGIC = 0xD00DFEEDu;      // big-endian, as the whole tree
constexpr uint32_t FDT_HEADER_BYTES = 40;
constexpr uint32_t ATAG_CORE = 0x54410001u;
constexpr uint32_t ATAG_NONE = 0;
constexpr uint32_t ATAG_HEADER_WORDS = 2;        // size in words, tag

// Reading byte by byte needs no alignment and gives the same value on any host. Each byte is
// widened first, so that the shift by 24 cannot reach an int's sign bit.
uint32_t get_le(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint32_t get_be(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void put_le(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A line built piece by piece, cut (never overrun) at LOADER_ANSWER_MAX - 2
// bytes so that its line feed and NUL always fit.
class Line {
public:
    explicit Line(char* out) : out_(out) {}

    Line& text(const char* s)
    {
        while (*s) put(*s++);
        return *this;
    }

    Line& hex(uint32_t v)
    {
        text("0x");
        // Eight digits, leading zeros kept. shift must be signed, since the loop ends when it
        // falls below 0.
        for (int shift = 28; shift >= 0; shift -= 4) put("0123456789abcdef"[(v >> shift) & 0xF]);
        return *this;
    }

    Line& dec(uint32_t v)
    {
        // Ten digits hold the largest value, 4294967295. They come out lowest first and are put in
        // reverse: 507 is stored as 7, 0, 5. The do-while makes 0 print one digit.
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (n) put(digits[--n]);
        return *this;
    }

    Line& range(uint32_t start, uint32_t end) { return hex(start).text("-").hex(end); }

    // Call once, last. It bypasses put, whose limit leaves these two places free: in a cut line
    // the line feed lands at LOADER_ANSWER_MAX - 2 and the NUL right after it. The length returned
    // counts the line feed but not the NUL.
    uint32_t finish()
    {
        out_[length_++] = '\n';
        out_[length_] = '\0';
        return length_;
    }

private:
    void put(char c)
    {
        if (length_ < LOADER_ANSWER_MAX - 2) out_[length_++] = c;
    }

    // The caller's buffer, which must have room for LOADER_ANSWER_MAX bytes.
    char* out_;
    uint32_t length_ = 0;
};

constexpr char PREFIX[] = "loader: ";

// Both ends are exclusive, so ranges that only touch do not overlap: 0x8000-0x9000 is clear of
// 0x9000-0xA000. An other range of 0 to 0 overlaps nothing.
bool overlaps(uint64_t start, uint64_t end, uint32_t other_start, uint32_t other_end)
{
    return start < other_end && other_start < end;
}

}  // namespace

// Pass 0 to start, or an earlier result to go on with the bytes that follow: the inversion on
// entry undoes the one on return. With length 0, crc comes back unchanged.
uint32_t loader_crc32(uint32_t crc, const uint8_t* bytes, uint32_t length)
{
    crc = ~crc;
    for (uint32_t i = 0; i < length; ++i) crc = CRC_TABLE.entry[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void loader_encode_header(const struct loader_header* header, uint8_t out[LOADER_HEADER_BYTES])
{
    const uint32_t words[WORDS_BEFORE_CRC] = {header->magic, header->load_address, header->size,
                                              header->entry, header->payload_crc, header->baud};
    for (uint32_t i = 0; i < WORDS_BEFORE_CRC; ++i) put_le(out + 4 * i, words[i]);
    // Taken over the encoded bytes, so it must follow the loop.
    put_le(out + HEADER_CRC_OFFSET, loader_crc32(0, out, HEADER_CRC_OFFSET));
}

// On a bad magic or a bad CRC only header->magic has been written; the other fields keep what they
// held, so use them only after LOADER_ACCEPTED.
enum loader_verdict loader_decode_header(const uint8_t in[LOADER_HEADER_BYTES], struct loader_header* header)
{
    header->magic = get_le(in);
    if (header->magic != LOADER_MAGIC) return LOADER_BAD_MAGIC;
    if (get_le(in + HEADER_CRC_OFFSET) != loader_crc32(0, in, HEADER_CRC_OFFSET)) return LOADER_BAD_HEADER_CRC;
    header->load_address = get_le(in + 4);
    header->size = get_le(in + 8);
    header->entry = get_le(in + 12);
    header->payload_crc = get_le(in + 16);
    header->baud = get_le(in + 20);
    return LOADER_ACCEPTED;
}

enum loader_verdict loader_check_header(const struct loader_header* header, const struct loader_memory* memory)
{
    // 64 bits: a range that runs past 4 GiB must not wrap into the low RAM.
    const uint64_t start = header->load_address;
    // Load address 0xFFFFF000 with size 0x2000 ends at 0x100001000 here; in 32 bits it would end
    // at 0x1000.
    const uint64_t end = start + header->size;
    if (header->size == 0) return LOADER_EMPTY;
    // The limit is the whole space below the loader, wherever the image is to go. The subtraction
    // relies on loader_start not being below ram_start.
    if (header->size > memory->loader_start - memory->ram_start) return LOADER_TOO_LARGE;
    if (overlaps(start, end, memory->loader_start, memory->loader_end)) return LOADER_OVER_LOADER;
    if (start < memory->ram_start || end > memory->ram_end) return LOADER_OVER_VIDEOCORE;
    if (overlaps(start, end, memory->boot_data_start, memory->boot_data_end)) return LOADER_OVER_BOOT_DATA;
    if (header->entry < start || header->entry >= end) return LOADER_ENTRY_OUTSIDE;
    return LOADER_ACCEPTED;
}

// The size in bytes of the device tree or ATAG list at p, end tag included, or 0 if neither is
// found whole within limit bytes. ATAGs of 5 and 4 words and then the end tag move offset from 0
// to 20 to 36, and the result is 44.
uint32_t loader_boot_data_bytes(const uint8_t* p, uint32_t limit)
{
    // limit is tested before p is read. Once the magic matches, a bad total gives 0 without trying
    // ATAGs.
    if (limit >= FDT_HEADER_BYTES && get_be(p) == FDT_MAGIC) {
        const uint32_t total = get_be(p + 4);
        return total >= FDT_HEADER_BYTES && total <= limit ? total : 0;
    }
    // ATAGs: each tag is its size in words (header included), its tag
    // number, its data; the list starts with ATAG_CORE and ends with
    // ATAG_NONE, whose size is 2 (or 0 in old lists).
    uint32_t offset = 0;
    for (bool first = true;; first = false) {
        // offset never passes limit, because the size test below bounds each step, so this
        // subtraction cannot wrap.
        if (limit - offset < 4 * ATAG_HEADER_WORDS) return 0;
        const uint32_t words = get_le(p + offset);
        const uint32_t tag = get_le(p + offset + 4);
        if (first && tag != ATAG_CORE) return 0;
        // This comes before the size test, which would refuse an end tag of size 0.
        if (tag == ATAG_NONE) return offset + 4 * ATAG_HEADER_WORDS;
        // A size of 0 would keep the loop on the same tag. Dividing the space left avoids overflow
        // in 4 * words: 0x40000001 words would wrap to 4 bytes.
        if (words < ATAG_HEADER_WORDS || words > (limit - offset) / 4) return 0;
        offset += 4 * words;
    }
}

uint32_t loader_ready_line(char* out, const struct loader_memory* memory, uint32_t baud)
{
    return Line(out)
        .text(PREFIX)
        .text("ready for an image in ")
        .range(memory->ram_start, memory->loader_start)
        .text(" at ")
        .dec(baud)
        .text(" baud")
        .finish();
}

uint32_t loader_receiving_line(char* out, const struct loader_header* header)
{
    return Line(out)
        .text(PREFIX)
        .text("receiving ")
        .dec(header->size)
        .text(" bytes at ")
        .hex(header->load_address)
        .text(", entry ")
        .hex(header->entry)
        .finish();
}

uint32_t loader_baud_line(char* out, uint32_t baud)
{
    return Line(out).text(PREFIX).text("baud ").dec(baud).finish();
}

// Nothing is checked here: the CRC printed is the header's, so call this only once the payload's
// own CRC has matched it.
uint32_t loader_starting_line(char* out, const struct loader_header* header)
{
    return Line(out)
        .text(PREFIX)
        .text("starting ")
        .hex(header->entry)
        .text(" (CRC ")
        .hex(header->payload_crc)
        .text(" good)")
        .finish();
}

// header may be null, and zeros are then printed for its fields. memory must be valid for the
// verdicts about size and overlap, which read it. received matters only for a time-out, crc only
// for a bad payload.
uint32_t loader_refusal_line(char* out, enum loader_verdict verdict, const struct loader_header* header,
                             const struct loader_memory* memory, uint32_t received, uint32_t crc)
{
    Line line(out);
    line.text(PREFIX).text("refused: ");
    const uint32_t start = header ? header->load_address : 0;
    const uint32_t end = header ? header->load_address + header->size : 0;
    switch (verdict) {
    case LOADER_ACCEPTED:
        line.text("nothing");
        break;
    case LOADER_BAD_MAGIC:
        line.text("bad magic ").hex(header ? header->magic : 0).text(", expected ").hex(LOADER_MAGIC);
        break;
    case LOADER_BAD_HEADER_CRC:
        line.text("damaged header (its CRC does not match)");
        break;
    case LOADER_EMPTY:
        line.text("size 0");
        break;
    case LOADER_TOO_LARGE:
        line.text("size ").dec(header ? header->size : 0).text(" is more than the ")
            .dec(memory->loader_start - memory->ram_start).text(" bytes below the loader");
        break;
    case LOADER_OVER_LOADER:
        line.range(start, end).text(" overlaps the loader at ").range(memory->loader_start, memory->loader_end);
        break;
    case LOADER_OVER_VIDEOCORE:
        line.range(start, end).text(" overlaps the VideoCore's memory from ").hex(memory->ram_end);
        break;
    case LOADER_OVER_BOOT_DATA:
        line.range(start, end).text(" overlaps the boot data at ")
            .range(memory->boot_data_start, memory->boot_data_end);
        break;
    case LOADER_ENTRY_OUTSIDE:
        line.text("entry ").hex(header ? header->entry : 0).text(" is outside ").range(start, end);
        break;
    case LOADER_BAD_PAYLOAD_CRC:
        line.text("payload CRC ").hex(crc).text(", expected ").hex(header ? header->payload_crc : 0);
        break;
    case LOADER_TIMED_OUT:
        line.text("time-out after ").dec(received).text(" of ");
        // Without a header, the bytes received are counted against the header's own length.
        if (header)
            line.dec(header->size).text(" bytes");
        else
            line.dec(LOADER_HEADER_BYTES).text(" header bytes");
        break;
    }
    return line.finish();
}
