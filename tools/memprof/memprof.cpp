// Memory profiler for firmware images: a QEMU TCG plugin that counts every
// data access of one call of a function, from its first instruction to its
// return, and writes the counts as JSON when the call returns (or when QEMU
// ends, marked unfinished, if it never did).
//
//   -plugin libmemprof.so,start=ADDR,end=ADDR,out=PATH
//
// start is the function's first instruction, end the address after its
// last. The call ends at the first instruction outside [start, end) that
// follows one of the function's returns (bx, or a load to pc: pop, ldm, ldr),
// so a conditional return not taken keeps the window open. Only the first
// call counts. Accesses are counted by direction, size and kind of
// instruction (core or VFP), and as requests: one per memory instruction
// that accesses memory, so a vldm of six doubles is one request of six
// beats (QEMU reports each double apart). The same accesses also go through
// two models of the ARM1176's data cache, round-robin and random, for
// images that run with the MMU and the data cache on; peripheral addresses
// (0x20000000 up) bypass them.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "tools/memprof/l1_dcache.h"
#include "tools/memprof/qemu_plugin_api.h"

extern "C" {
__attribute__((visibility("default"))) extern const int qemu_plugin_version;
__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info,
                                                               int argc, char** argv);
}
const int qemu_plugin_version = 1;

namespace {

constexpr std::uint64_t PERIPHERALS = 0x2000'0000;

// What the profiler keeps of one translated instruction.
struct Insn {
    std::uint64_t address;
    bool vfp;     // a VFP load or store (coprocessors 10 and 11)
    bool leaves;  // a return: bx, or a load into pc
};

enum Kind { CORE, VFP, KINDS };
enum Dir { LOAD, STORE, DIRS };
constexpr unsigned SIZES = 4;  // 1, 2, 4 and 8 bytes

struct Counts {
    std::uint64_t instructions = 0;
    std::uint64_t accesses[DIRS][KINDS][SIZES] = {};
    std::uint64_t requests[DIRS][KINDS] = {};
    std::uint64_t peripheral_accesses = 0;
};

std::uint64_t start, end;
std::string out_path;
std::mutex translating;
std::unordered_map<std::uint64_t, Insn*> insns;  // by address and encoding

bool open_window, finished, leaving, new_insn;
Counts counts;
memprof::L1DataCache round_robin(memprof::Replacement::round_robin);
memprof::L1DataCache random_ways(memprof::Replacement::random);

bool is_vfp_transfer(std::uint32_t op) { return (op & 0x0E00'0E00) == 0x0C00'0A00; }

bool is_return(std::uint32_t op)
{
    const bool bx = (op & 0x0FFF'FFF0) == 0x012F'FF10;
    const bool ldm_pc = (op & 0x0E10'8000) == 0x0810'8000;
    const bool ldr_pc = (op & 0x0C50'F000) == 0x0410'F000;
    const bool mov_pc_lr = (op & 0x0FFF'FFFF) == 0x01A0'F00E;
    return bx || ldm_pc || ldr_pc || mov_pc_lr;
}

void print_cache(FILE* f, const char* name, const memprof::L1DataCache& cache)
{
    const memprof::CacheCounts& c = cache.counts();
    std::fprintf(f,
                 " \"%s\": {\"read_hits\": %" PRIu64 ", \"read_misses\": %" PRIu64 ", \"write_hits\": %" PRIu64
                 ", \"write_misses\": %" PRIu64 ", \"write_backs\": %" PRIu64 "}",
                 name, c.read_hits, c.read_misses, c.write_hits, c.write_misses, c.write_backs);
}

void write_counts(bool returned)
{
    // Written aside, then renamed: whoever waits for the file sees it whole.
    const std::string part = out_path + ".part";
    FILE* f = std::fopen(part.c_str(), "w");
    if (!f) {
        qemu_plugin_outs("memprof: cannot write the counts\n");
        return;
    }
    static const char* const dirs[DIRS] = {"loads", "stores"};
    static const char* const kinds[KINDS] = {"core", "vfp"};
    std::fprintf(f, "{\n \"returned\": %s,\n \"entered\": %s,\n \"instructions\": %" PRIu64 ",\n",
                 returned ? "true" : "false", (open_window || finished) ? "true" : "false", counts.instructions);
    for (unsigned d = 0; d < DIRS; ++d) {
        std::fprintf(f, " \"%s\": {", dirs[d]);
        for (unsigned k = 0; k < KINDS; ++k) {
            const std::uint64_t* a = counts.accesses[d][k];
            std::fprintf(f,
                         "%s\"%s\": {\"requests\": %" PRIu64 ", \"1\": %" PRIu64 ", \"2\": %" PRIu64
                         ", \"4\": %" PRIu64 ", \"8\": %" PRIu64 "}",
                         k ? ", " : "", kinds[k], counts.requests[d][k], a[0], a[1], a[2], a[3]);
        }
        std::fprintf(f, "},\n");
    }
    std::fprintf(f, " \"peripheral_accesses\": %" PRIu64 ",\n \"dcache\": {\n", counts.peripheral_accesses);
    print_cache(f, "round_robin", round_robin);
    std::fprintf(f, ",\n");
    print_cache(f, "random", random_ways);
    std::fprintf(f, "\n }\n}\n");
    if (std::fclose(f) != 0 || std::rename(part.c_str(), out_path.c_str()) != 0) {
        qemu_plugin_outs("memprof: cannot write the counts\n");
    }
}

void on_exec(unsigned int, void* userdata)
{
    const Insn* insn = static_cast<const Insn*>(userdata);
    const bool inside = insn->address >= start && insn->address < end;
    if (!open_window) {
        if (!finished && insn->address == start) {
            open_window = true;
        } else {
            return;
        }
    } else if (leaving && !inside) {
        open_window = false;
        finished = true;
        write_counts(true);
        return;
    }
    leaving = inside && insn->leaves;
    new_insn = true;
    ++counts.instructions;
}

void on_access(unsigned int, qemu_plugin_meminfo_t info, std::uint64_t vaddr, void* userdata)
{
    if (!open_window) return;
    const Insn* insn = static_cast<const Insn*>(userdata);
    const unsigned shift = qemu_plugin_mem_size_shift(info);
    const Dir dir = qemu_plugin_mem_is_store(info) ? STORE : LOAD;
    const Kind kind = insn->vfp ? VFP : CORE;
    if (new_insn) {
        ++counts.requests[dir][kind];
        new_insn = false;
    }
    ++counts.accesses[dir][kind][shift < SIZES ? shift : SIZES - 1];
    if (vaddr >= PERIPHERALS) {
        ++counts.peripheral_accesses;
        return;
    }
    const auto address = static_cast<std::uint32_t>(vaddr);
    const unsigned size = 1u << shift;
    if (dir == STORE) {
        round_robin.write(address, size);
        random_ways.write(address, size);
    } else {
        round_robin.read(address, size);
        random_ways.read(address, size);
    }
}

void on_translate(qemu_plugin_id_t, struct qemu_plugin_tb* tb)
{
    const std::size_t n = qemu_plugin_tb_n_insns(tb);
    std::lock_guard<std::mutex> lock(translating);
    for (std::size_t i = 0; i < n; ++i) {
        struct qemu_plugin_insn* qi = qemu_plugin_tb_get_insn(tb, i);
        std::uint32_t op = 0;
        std::memcpy(&op, qemu_plugin_insn_data(qi), qemu_plugin_insn_size(qi) < 4 ? qemu_plugin_insn_size(qi) : 4);
        const std::uint64_t address = qemu_plugin_insn_vaddr(qi);
        Insn*& insn = insns[(address << 32) ^ op];
        if (!insn) insn = new Insn{address, is_vfp_transfer(op), is_return(op)};
        qemu_plugin_register_vcpu_insn_exec_cb(qi, on_exec, QEMU_PLUGIN_CB_NO_REGS, insn);
        qemu_plugin_register_vcpu_mem_cb(qi, on_access, QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_MEM_RW, insn);
    }
}

void on_exit(qemu_plugin_id_t, void*)
{
    if (!finished) write_counts(false);
}

bool parse_address(const char* text, std::uint64_t* value)
{
    char* rest = nullptr;
    *value = std::strtoull(text, &rest, 0);
    return rest != text && *rest == '\0';
}

}  // namespace

int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t*, int argc, char** argv)
{
    bool have_start = false, have_end = false;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (!std::strncmp(arg, "start=", 6)) {
            have_start = parse_address(arg + 6, &start);
        } else if (!std::strncmp(arg, "end=", 4)) {
            have_end = parse_address(arg + 4, &end);
        } else if (!std::strncmp(arg, "out=", 4)) {
            out_path = arg + 4;
        } else {
            qemu_plugin_outs("memprof: unknown argument\n");
            return -1;
        }
    }
    if (!have_start || !have_end || end <= start || out_path.empty()) {
        qemu_plugin_outs("memprof: needs start=ADDR,end=ADDR,out=PATH\n");
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    qemu_plugin_register_atexit_cb(id, on_exit, nullptr);
    return 0;
}
