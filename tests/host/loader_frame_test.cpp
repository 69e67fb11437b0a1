// The serial loader's upload frame and answers (loader/frame.h): the bytes a
// header has on the line (the same bytes tools/load.py sends, checked in its
// own test), what the loader refuses and why, and its answer lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loader/frame.h"

namespace {

// A header as tools/load.py encodes it: 204316 bytes at 0x8000, entry
// 0x8010, payload CRC 0xCBF43926, 115200 baud asked for.
const std::vector<uint8_t> GOLDEN = {0x4c, 0x55, 0x42, 0x4c, 0x00, 0x80, 0x00, 0x00, 0x1c, 0x1e,
                                     0x03, 0x00, 0x10, 0x80, 0x00, 0x00, 0x26, 0x39, 0xf4, 0xcb,
                                     0x00, 0xc2, 0x01, 0x00, 0x4a, 0xd9, 0xfc, 0x6a};
const loader_header GOLDEN_HEADER = {LOADER_MAGIC, 0x8000, 204316, 0x8010, 0xCBF43926, 115200};

// 448 MiB of ARM memory, the loader in the MiB below 128 MiB, ATAGs at 0x100.
const loader_memory MEMORY = {0, 0x1C000000, 0x07F00000, 0x08000000, 0x100, 0x1A0};

uint32_t crc_of(const std::string& s)
{
    return loader_crc32(0, reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
}

TEST(LoaderCrc, KnownValuesAndContinuation)
{
    EXPECT_EQ(crc_of("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc_of(""), 0u);
    EXPECT_EQ(crc_of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    const std::string text = "The quick brown fox jumps over the lazy dog";
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        const uint32_t first = loader_crc32(0, bytes, static_cast<uint32_t>(cut));
        EXPECT_EQ(loader_crc32(first, bytes + cut, static_cast<uint32_t>(text.size() - cut)), 0x414FA339u)
            << "cut at " << cut;
    }
}

TEST(LoaderHeader, EncodesTheBytesOnTheLine)
{
    uint8_t out[LOADER_HEADER_BYTES];
    loader_encode_header(&GOLDEN_HEADER, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + LOADER_HEADER_BYTES), GOLDEN);
}

TEST(LoaderHeader, DecodesEveryField)
{
    loader_header h{};
    ASSERT_EQ(loader_decode_header(GOLDEN.data(), &h), LOADER_ACCEPTED);
    EXPECT_EQ(h.magic, LOADER_MAGIC);
    EXPECT_EQ(h.load_address, 0x8000u);
    EXPECT_EQ(h.size, 204316u);
    EXPECT_EQ(h.entry, 0x8010u);
    EXPECT_EQ(h.payload_crc, 0xCBF43926u);
    EXPECT_EQ(h.baud, 115200u);
}

// Any one damaged byte is caught: in the magic word as a bad magic, anywhere
// else by the header's CRC.
TEST(LoaderHeader, EveryDamagedByteIsRefused)
{
    for (size_t i = 0; i < GOLDEN.size(); ++i) {
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            std::vector<uint8_t> damaged = GOLDEN;
            damaged[i] ^= flip;
            loader_header h{};
            EXPECT_EQ(loader_decode_header(damaged.data(), &h), i < 4 ? LOADER_BAD_MAGIC : LOADER_BAD_HEADER_CRC)
                << "byte " << i << " ^ " << int(flip);
        }
    }
}

TEST(LoaderHeader, ChecksTheRangeAgainstTheMemory)
{
    struct Case {
        uint32_t address, size, entry;
        loader_verdict verdict;
    };
    const Case cases[] = {
        {0x8000, 204316, 0x8000, LOADER_ACCEPTED},
        {0x8000, 0x07F00000 - 0x8000, 0x8000, LOADER_ACCEPTED},  // ends where the loader starts
        {0x1A0, 16, 0x1A0, LOADER_ACCEPTED},                     // starts where the ATAGs end
        {0x08000000, 0x1000, 0x08000000, LOADER_ACCEPTED},       // above the loader
        {0x1BFFF000, 0x1000, 0x1BFFFFFC, LOADER_ACCEPTED},       // ends where the VideoCore starts
        {0x8000, 0, 0x8000, LOADER_EMPTY},
        {0x8000, 0x07F00001, 0x8000, LOADER_TOO_LARGE},
        {0x8000, 0x07F00000 - 0x7FFF, 0x8000, LOADER_OVER_LOADER},  // one byte into it
        {0x07FFFFFF, 1, 0x07FFFFFF, LOADER_OVER_LOADER},            // its last byte
        {0x07E00000, 0x00300000, 0x07E00000, LOADER_OVER_LOADER},   // across it
        {0x1BFFF000, 0x1001, 0x1BFFF000, LOADER_OVER_VIDEOCORE},
        {0x20000000, 0x100, 0x20000000, LOADER_OVER_VIDEOCORE},     // the peripherals
        {0xFFFFFF00, 0x200, 0xFFFFFF00, LOADER_OVER_VIDEOCORE},     // wraps past 4 GiB
        {0x0, 0x8000, 0x0, LOADER_OVER_BOOT_DATA},
        {0x19F, 1, 0x19F, LOADER_OVER_BOOT_DATA},
        {0x8000, 0x100, 0x8100, LOADER_ENTRY_OUTSIDE},              // one past the end
        {0x8000, 0x100, 0x7FFC, LOADER_ENTRY_OUTSIDE},
    };
    for (const Case& c : cases) {
        const loader_header h = {LOADER_MAGIC, c.address, c.size, c.entry, 0, 0};
        EXPECT_EQ(loader_check_header(&h, &MEMORY), c.verdict)
            << std::hex << c.address << " + " << c.size << " entry " << c.entry;
    }
}

void put_be(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void put_le(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(LoaderBootData, MeasuresADeviceTree)
{
    std::vector<uint8_t> tree(0x400, 0);
    put_be(tree, 0, 0xD00DFEED);
    put_be(tree, 4, 0x300);
    EXPECT_EQ(loader_boot_data_bytes(tree.data(), 0x400), 0x300u);
    EXPECT_EQ(loader_boot_data_bytes(tree.data(), 0x2FF), 0u);  // does not fit
    put_be(tree, 4, 8);                                          // smaller than its own header
    EXPECT_EQ(loader_boot_data_bytes(tree.data(), 0x400), 0u);
}

TEST(LoaderBootData, MeasuresAnAtagList)
{
    // ATAG_CORE (5 words), ATAG_MEM (4 words), ATAG_NONE (2 words).
    std::vector<uint8_t> tags(0x100, 0xAA);
    const uint32_t words[] = {5, 0x54410001, 0, 4096, 0, 4, 0x54410002, 0x1C000000, 0, 2, 0};
    for (size_t i = 0; i < std::size(words); ++i) put_le(tags, 4 * i, words[i]);
    EXPECT_EQ(loader_boot_data_bytes(tags.data(), 0x100), 44u);
    EXPECT_EQ(loader_boot_data_bytes(tags.data(), 43), 0u);  // the end tag cut off

    std::vector<uint8_t> not_core = tags;
    put_le(not_core, 4, 0x54410002);
    EXPECT_EQ(loader_boot_data_bytes(not_core.data(), 0x100), 0u);

    std::vector<uint8_t> runaway = tags;
    put_le(runaway, 20, 0x10000000);  // ATAG_MEM's size past the limit
    EXPECT_EQ(loader_boot_data_bytes(runaway.data(), 0x100), 0u);
    // A size smaller than a tag's header is no list, even where reading on
    // from there would find an end tag (size 0 would never advance).
    std::vector<uint8_t> short_tag = tags;
    put_le(short_tag, 20, 1);
    put_le(short_tag, 24, 2);
    put_le(short_tag, 28, 0);
    EXPECT_EQ(loader_boot_data_bytes(short_tag.data(), 0x100), 0u);

    std::vector<uint8_t> zeros(0x100, 0);  // QEMU: r2 = 0, nothing there
    EXPECT_EQ(loader_boot_data_bytes(zeros.data(), 0x100), 0u);
}

std::string refusal(loader_verdict v, const loader_header* h, uint32_t received = 0, uint32_t crc = 0)
{
    char out[LOADER_ANSWER_MAX];
    const uint32_t n = loader_refusal_line(out, v, h, &MEMORY, received, crc);
    EXPECT_EQ(n, std::strlen(out));
    return out;
}

TEST(LoaderAnswers, SayWhatHappened)
{
    char out[LOADER_ANSWER_MAX];
    loader_ready_line(out, &MEMORY, 115200);
    EXPECT_STREQ(out, "loader: ready for an image in 0x00000000-0x07f00000 at 115200 baud\n");
    loader_receiving_line(out, &GOLDEN_HEADER);
    EXPECT_STREQ(out, "loader: receiving 204316 bytes at 0x00008000, entry 0x00008010\n");
    loader_baud_line(out, 921600);
    EXPECT_STREQ(out, "loader: baud 921600\n");
    loader_starting_line(out, &GOLDEN_HEADER);
    EXPECT_STREQ(out, "loader: starting 0x00008010 (CRC 0xcbf43926 good)\n");

    loader_header h = GOLDEN_HEADER;
    h.magic = 0x12345678;
    EXPECT_EQ(refusal(LOADER_BAD_MAGIC, &h), "loader: refused: bad magic 0x12345678, expected 0x4c42554c\n");
    EXPECT_EQ(refusal(LOADER_BAD_HEADER_CRC, &h), "loader: refused: damaged header (its CRC does not match)\n");
    h = GOLDEN_HEADER;
    EXPECT_EQ(refusal(LOADER_EMPTY, &h), "loader: refused: size 0\n");
    h.size = 0x08000000;
    EXPECT_EQ(refusal(LOADER_TOO_LARGE, &h),
              "loader: refused: size 134217728 is more than the 133169152 bytes below the loader\n");
    h = {LOADER_MAGIC, 0x07E00000, 0x200000, 0x07E00000, 0, 0};
    EXPECT_EQ(refusal(LOADER_OVER_LOADER, &h),
              "loader: refused: 0x07e00000-0x08000000 overlaps the loader at 0x07f00000-0x08000000\n");
    h = {LOADER_MAGIC, 0x1BFFF000, 0x2000, 0x1BFFF000, 0, 0};
    EXPECT_EQ(refusal(LOADER_OVER_VIDEOCORE, &h),
              "loader: refused: 0x1bfff000-0x1c001000 overlaps the VideoCore's memory from 0x1c000000\n");
    h = {LOADER_MAGIC, 0, 0x8000, 0, 0, 0};
    EXPECT_EQ(refusal(LOADER_OVER_BOOT_DATA, &h),
              "loader: refused: 0x00000000-0x00008000 overlaps the boot data at 0x00000100-0x000001a0\n");
    h = {LOADER_MAGIC, 0x8000, 0x100, 0x8100, 0, 0};
    EXPECT_EQ(refusal(LOADER_ENTRY_OUTSIDE, &h), "loader: refused: entry 0x00008100 is outside 0x00008000-0x00008100\n");
    h = GOLDEN_HEADER;
    EXPECT_EQ(refusal(LOADER_BAD_PAYLOAD_CRC, &h, 0, 0xDEADBEEF),
              "loader: refused: payload CRC 0xdeadbeef, expected 0xcbf43926\n");
    EXPECT_EQ(refusal(LOADER_TIMED_OUT, &h, 1000), "loader: refused: time-out after 1000 of 204316 bytes\n");
    EXPECT_EQ(refusal(LOADER_TIMED_OUT, nullptr, 3), "loader: refused: time-out after 3 of 28 header bytes\n");
}

// The longest answer still fits, its line feed and NUL within the buffer.
TEST(LoaderAnswers, NeverOverrunTheirBuffer)
{
    const loader_memory wide = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    const loader_header h = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    for (int v = LOADER_ACCEPTED; v <= LOADER_TIMED_OUT; ++v) {
        char out[LOADER_ANSWER_MAX + 8];
        std::memset(out, 0x55, sizeof out);
        const uint32_t n = loader_refusal_line(out, static_cast<loader_verdict>(v), &h, &wide, 0xFFFFFFFF, 0xFFFFFFFF);
        ASSERT_LT(n, uint32_t{LOADER_ANSWER_MAX}) << v;
        EXPECT_EQ(out[n - 1], '\n');
        EXPECT_EQ(out[n], '\0');
        for (size_t i = LOADER_ANSWER_MAX; i < sizeof out; ++i) EXPECT_EQ(out[i], 0x55);
    }
}

}  // namespace
