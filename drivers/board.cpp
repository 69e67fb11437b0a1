// What the VideoCore knows about the board, asked once through the property
// mailbox and kept here; defaults stand for whatever it did not answer.
#include "drivers/board.h"

#include <cstddef>
#include <cstdint>

#include "drivers/bcm2835.h"
#include "drivers/gpio.h"
#include "drivers/mailbox.h"
#include "drivers/mmio.h"

namespace {

namespace mb = bcm2835::mailbox;

// Revision codes. New style (bit 23): bits 11-4 the type, bits 15-12 the
// processor (0: BCM2835). Old style: the code itself, in bits 23-0 (bit 24
// marks a voided warranty).
constexpr std::uint32_t NEW_STYLE = 1u << 23;
constexpr int TYPE_SHIFT = 4;
constexpr std::uint32_t TYPE_FIELD = 0xFF;
constexpr int PROCESSOR_SHIFT = 12;
constexpr std::uint32_t PROCESSOR_FIELD = 0xF;
constexpr std::uint32_t PROCESSOR_BCM2835 = 0;
constexpr std::uint32_t OLD_STYLE_CODE = 0x00FF'FFFF;

struct Code {
    std::uint32_t code;
    std::int32_t model;
};

constexpr Code NEW_STYLE_TYPES[] = {
    {0x00, BOARD_PI1_A}, {0x01, BOARD_PI1_B}, {0x02, BOARD_PI1_A_PLUS},
    {0x03, BOARD_PI1_B_PLUS}, {0x09, BOARD_ZERO}, {0x0C, BOARD_ZERO_W},
};

// 0x11 and 0x14 are the Compute Module: no status LED of its own.
constexpr Code OLD_STYLE_CODES[] = {
    {0x02, BOARD_PI1_B}, {0x03, BOARD_PI1_B}, {0x04, BOARD_PI1_B}, {0x05, BOARD_PI1_B},
    {0x06, BOARD_PI1_B}, {0x07, BOARD_PI1_A}, {0x08, BOARD_PI1_A}, {0x09, BOARD_PI1_A},
    {0x0D, BOARD_PI1_B}, {0x0E, BOARD_PI1_B}, {0x0F, BOARD_PI1_B}, {0x10, BOARD_PI1_B_PLUS},
    {0x12, BOARD_PI1_A_PLUS}, {0x13, BOARD_PI1_B_PLUS}, {0x15, BOARD_PI1_A_PLUS},
};

template <std::size_t N>
constexpr std::int32_t look_up(const Code (&table)[N], std::uint32_t code)
{
    for (const Code& row : table)
        if (row.code == code) return row.model;
    return BOARD_UNKNOWN;
}

constexpr std::int32_t model_of(std::uint32_t revision)
{
    if ((revision & NEW_STYLE) == 0) return look_up(OLD_STYLE_CODES, revision & OLD_STYLE_CODE);
    if (((revision >> PROCESSOR_SHIFT) & PROCESSOR_FIELD) != PROCESSOR_BCM2835) return BOARD_UNKNOWN;
    return look_up(NEW_STYLE_TYPES, (revision >> TYPE_SHIFT) & TYPE_FIELD);
}
static_assert(model_of(0x0092'0092) == BOARD_ZERO && model_of(0x0100'000E) == BOARD_PI1_B);
static_assert(model_of(0x00A0'1041) == BOARD_UNKNOWN && model_of(0) == BOARD_UNKNOWN);

constexpr std::int32_t NO_PIN = -1;
constexpr std::int32_t NO_LEVEL = -1;
constexpr std::int32_t LED_GPIO16 = 16;
constexpr std::int32_t LED_GPIO47 = 47;

struct Model {
    const char* name;
    std::int32_t led_pin;
    std::int32_t led_lit;  // the level that lights it
};

// Indexed by model number.
constexpr Model MODELS[] = {
    {"unknown board", NO_PIN, NO_LEVEL},
    {"Pi 1 Model A", LED_GPIO16, LOW},
    {"Pi 1 Model B", LED_GPIO16, LOW},
    {"Pi 1 Model A+", LED_GPIO47, HIGH},
    {"Pi 1 Model B+", LED_GPIO47, HIGH},
    {"Pi Zero", LED_GPIO47, LOW},
    {"Pi Zero W", LED_GPIO47, LOW},
};
constexpr std::int32_t MODEL_COUNT = sizeof MODELS / sizeof MODELS[0];
static_assert(MODEL_COUNT == BOARD_ZERO_W + 1);

constexpr const Model& model_row(std::int32_t model)
{
    return model >= 0 && model < MODEL_COUNT ? MODELS[model] : MODELS[BOARD_UNKNOWN];
}

// The request: one tag per value, each value area as large as its answer.
constexpr std::uint32_t CLOCK_TAGS[] = {mb::CLOCK_ARM, mb::CLOCK_CORE, mb::CLOCK_UART};
enum Tag : std::uint32_t { REVISION, MEMORY, ARM_CLOCK, CORE_CLOCK, UART_CLOCK, TAGS };
constexpr std::uint32_t REVISION_BYTES = 4;  // the code
constexpr std::uint32_t MEMORY_BYTES = 8;    // base, size
constexpr std::uint32_t CLOCK_BYTES = 8;     // clock id, rate

// Padded to whole data cache lines, which the buffer has to itself.
constexpr std::uint32_t QUERY_WORDS = 32;
constexpr std::uint32_t QUERY_BYTES = QUERY_WORDS * sizeof(std::uint32_t);
constexpr std::uint32_t QUERY[QUERY_WORDS] = {
    QUERY_BYTES, mb::CODE_REQUEST,
    mb::TAG_GET_BOARD_REVISION, REVISION_BYTES, mb::CODE_REQUEST, 0,
    mb::TAG_GET_ARM_MEMORY, MEMORY_BYTES, mb::CODE_REQUEST, 0, 0,
    mb::TAG_GET_CLOCK_RATE, CLOCK_BYTES, mb::CODE_REQUEST, mb::CLOCK_ARM, 0,
    mb::TAG_GET_CLOCK_RATE, CLOCK_BYTES, mb::CODE_REQUEST, mb::CLOCK_CORE, 0,
    mb::TAG_GET_CLOCK_RATE, CLOCK_BYTES, mb::CODE_REQUEST, mb::CLOCK_UART, 0,
    mb::TAG_END,
};
static_assert(QUERY_BYTES % mmio::DCACHE_LINE == 0 && QUERY_BYTES <= MAILBOX_MAX_BYTES);
static_assert(sizeof CLOCK_TAGS / sizeof CLOCK_TAGS[0] == TAGS - ARM_CLOCK);

alignas(mmio::DCACHE_LINE) std::uint32_t query[QUERY_WORDS];

// What board_init learnt; the defaults until then.
std::uint32_t revision = 0;
std::uint32_t memory_base = 0;
std::uint32_t memory_size = BOARD_DEFAULT_MEMORY_SIZE;
std::uint32_t arm_hz = BOARD_DEFAULT_ARM_HZ;
std::uint32_t core_hz = BOARD_DEFAULT_CORE_HZ;
std::uint32_t uart_hz = BOARD_DEFAULT_UART_HZ;

void set_defaults()
{
    revision = 0;
    memory_base = 0;
    memory_size = BOARD_DEFAULT_MEMORY_SIZE;
    arm_hz = BOARD_DEFAULT_ARM_HZ;
    core_hz = BOARD_DEFAULT_CORE_HZ;
    uart_hz = BOARD_DEFAULT_UART_HZ;
}

// The rate of a clock tag's answer, or 0 when it is missing, short, names
// another clock or reports 0 Hz.
std::uint32_t clock_answer(std::uint32_t tag, std::uint32_t clock)
{
    const std::uint32_t* values = mailbox_tag_values(query, tag, CLOCK_BYTES);
    return values != nullptr && values[0] == clock ? values[1] : 0;
}

}  // namespace

int32_t board_init(void)
{
    set_defaults();
    for (std::uint32_t i = 0; i < QUERY_WORDS; ++i) query[i] = QUERY[i];
    const int32_t result = mailbox_property(query);
    if (result != MAILBOX_OK) return result;

    int32_t missing = 0;
    if (const std::uint32_t* v = mailbox_tag_values(query, REVISION, REVISION_BYTES))
        revision = v[0];
    else
        ++missing;
    if (const std::uint32_t* v = mailbox_tag_values(query, MEMORY, MEMORY_BYTES)) {
        memory_base = v[0];
        memory_size = v[1];
    } else {
        ++missing;
    }
    std::uint32_t* const rates[] = {&arm_hz, &core_hz, &uart_hz};
    for (std::uint32_t i = 0; i < TAGS - ARM_CLOCK; ++i) {
        const std::uint32_t hz = clock_answer(ARM_CLOCK + i, CLOCK_TAGS[i]);
        if (hz != 0)
            *rates[i] = hz;
        else
            ++missing;
    }
    return missing;
}

uint32_t board_revision(void) { return revision; }

int32_t board_model(void) { return model_of(revision); }

int32_t board_model_of(uint32_t code) { return model_of(code); }

const char* board_model_name(int32_t model) { return model_row(model).name; }

uint32_t board_memory_base(void) { return memory_base; }

uint32_t board_memory_size(void) { return memory_size; }

uint32_t board_arm_clock_hz(void) { return arm_hz; }

uint32_t board_core_clock_hz(void) { return core_hz; }

uint32_t board_uart_clock_hz(void) { return uart_hz; }

int32_t board_led_pin(void) { return model_row(board_model()).led_pin; }

int32_t board_led_lit_level(void) { return model_row(board_model()).led_lit; }

void board_set_led(int32_t lit)
{
    const Model& m = model_row(board_model());
    if (m.led_pin == NO_PIN) return;
    const std::int32_t out = m.led_lit == HIGH ? LOW : HIGH;
    digitalWrite(m.led_pin, lit != 0 ? m.led_lit : out);
}
