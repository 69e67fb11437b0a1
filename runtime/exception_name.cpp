#include "runtime/exception_name.h"

namespace {

constexpr uint32_t DECIMAL_BASE = 10;
constexpr char WITH[] = "[with Exception = ";
constexpr uint32_t WITH_BYTES = sizeof WITH - 1;
constexpr char STD[] = "std::";
constexpr char SCOPE[] = "::";
constexpr uint32_t LONGEST_NAME = 0xFFFF;  // a longer count is a damaged name

struct Out {
    char* text;
    uint32_t size;
    uint32_t used;
};

// Append length bytes of text; false, with nothing appended, if they do
// not fit beside the NUL.
bool append(Out& out, const char* text, uint32_t length)
{
    if (length >= out.size - out.used) return false;
    for (uint32_t i = 0; i < length; ++i) out.text[out.used++] = text[i];
    out.text[out.used] = '\0';
    return true;
}

// As much of text as fits, up to length bytes.
void copy_cut(Out& out, const char* text, uint32_t length)
{
    out.used = 0;
    out.text[0] = '\0';
    const uint32_t room = out.size - 1;
    append(out, text, length < room ? length : room);
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// A decimal length and that many bytes, none of them the NUL: where the
// bytes start and their count, or null.
const char* counted(const char* m, uint32_t* length)
{
    if (!digit(*m)) return nullptr;
    uint32_t n = 0;
    while (digit(*m)) {
        n = n * DECIMAL_BASE + static_cast<uint32_t>(*m++ - '0');
        if (n > LONGEST_NAME) return nullptr;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (m[i] == '\0') return nullptr;
    *length = n;
    return m;
}

// A <source-name>, appended, and the ABI tags after it (B5cxx11) skipped:
// what follows, or null.
const char* source_name(const char* m, Out& out)
{
    uint32_t length = 0;
    const char* name = counted(m, &length);
    if (!name || !append(out, name, length)) return nullptr;
    m = name + length;
    while (*m == 'B') {
        const char* tag = counted(m + 1, &length);
        if (!tag) return nullptr;
        m = tag + length;
    }
    return m;
}

}  // namespace

void exception_type_name(const char* mangled, char* text, uint32_t size)
{
    if (size == 0) return;
    Out out{text, size, 0};
    text[0] = '\0';
    const char* p = mangled;
    const bool nested = *p == 'N';
    if (nested) ++p;
    if (p[0] == 'S' && p[1] == 't') {
        p += 2;
        if (!append(out, STD, sizeof STD - 1)) p = nullptr;
    }
    while (p && digit(*p)) {
        p = source_name(p, out);
        if (!p || !nested || *p == 'E') break;
        if (!append(out, SCOPE, sizeof SCOPE - 1)) p = nullptr;
    }
    const bool whole = p && out.used > 0 && (nested ? p[0] == 'E' && p[1] == '\0' : *p == '\0');
    if (whole) return;
    uint32_t length = 0;
    while (mangled[length] != '\0') ++length;
    copy_cut(out, mangled, length);
}

void exception_type_from_signature(const char* signature, char* text, uint32_t size)
{
    if (size == 0) return;
    Out out{text, size, 0};
    const char* name = signature;
    for (const char* p = signature; *p != '\0'; ++p) {
        uint32_t i = 0;
        while (i < WITH_BYTES && p[i] == WITH[i]) ++i;
        if (i == WITH_BYTES) {
            name = p + WITH_BYTES;
            break;
        }
    }
    uint32_t length = 0;
    if (name == signature)
        while (name[length] != '\0') ++length;
    else
        while (name[length] != '\0' && name[length] != ']' && name[length] != ';') ++length;
    copy_cut(out, name, length);
}
