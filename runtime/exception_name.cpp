#include "runtime/exception_name.h"

namespace {

constexpr uint32_t DECIMAL_BASE = 10;
constexpr char WITH[] = "[with Exception = ";
constexpr uint32_t WITH_BYTES = sizeof WITH - 1;
constexpr char STD[] = "std::";
constexpr char SCOPE[] = "::";
constexpr uint32_t LONGEST_NAME = 0xFFFF;  // a longer count is a damaged name
constexpr char CONST[] = " const";
constexpr uint32_t MAX_QUALIFIERS = 8;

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

uint32_t length_of(const char* text)
{
    uint32_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

// A class name (7MyError, St12out_of_range, N2ns5ErrorE, ABI tags dropped)
// appended, the whole of the rest of m: its end, or null.
const char* class_name(const char* m, Out& out)
{
    const bool nested = *m == 'N';
    if (nested) ++m;
    if (m[0] == 'S' && m[1] == 't') {
        m += 2;
        if (!append(out, STD, sizeof STD - 1)) return nullptr;
    }
    const uint32_t start = out.used;
    while (m && digit(*m)) {
        m = source_name(m, out);
        if (!m || !nested || *m == 'E') break;
        if (!append(out, SCOPE, sizeof SCOPE - 1)) m = nullptr;
    }
    if (!m || out.used == start) return nullptr;
    if (nested) {
        if (*m != 'E') return nullptr;
        ++m;
    }
    return *m == '\0' ? m : nullptr;
}

// The built-in types' one-letter codes (two after D), as the ABI lists them.
struct Builtin {
    char code[3];
    const char* name;
};
constexpr Builtin BUILTINS[] = {
    {"v", "void"}, {"w", "wchar_t"}, {"b", "bool"}, {"c", "char"}, {"a", "signed char"},
    {"h", "unsigned char"}, {"s", "short"}, {"t", "unsigned short"}, {"i", "int"},
    {"j", "unsigned int"}, {"l", "long"}, {"m", "unsigned long"}, {"x", "long long"},
    {"y", "unsigned long long"}, {"n", "__int128"}, {"o", "unsigned __int128"}, {"f", "float"},
    {"d", "double"}, {"e", "long double"}, {"g", "__float128"}, {"Dn", "decltype(nullptr)"},
    {"Ds", "char16_t"}, {"Di", "char32_t"}, {"Du", "char8_t"},
};

const char* builtin_name(const char* m)
{
    for (const Builtin& b : BUILTINS)
        if (m[0] == b.code[0] && (b.code[1] == '\0' || m[1] == b.code[1])) return b.name;
    return nullptr;
}

}  // namespace

void lubench_exception_type_name(const char* mangled, char* text, uint32_t size)
{
    if (size == 0) return;
    Out out{text, size, 0};
    text[0] = '\0';
    const char* p = mangled;
    // Pointers and const, outermost first: PKc is a pointer to const char.
    char qualifiers[MAX_QUALIFIERS];
    uint32_t depth = 0;
    while ((*p == 'P' || *p == 'K') && depth < MAX_QUALIFIERS) qualifiers[depth++] = *p++;
    const char* builtin = builtin_name(p);
    if (builtin) {
        p = append(out, builtin, length_of(builtin)) ? p + (*p == 'D' ? 2 : 1) : nullptr;
        if (p && *p != '\0') p = nullptr;
    } else {
        p = class_name(p, out);
    }
    // Written inside out, as c++filt does: char const*.
    while (p && depth > 0) {
        const char qualifier = qualifiers[--depth];
        if (!(qualifier == 'K' ? append(out, CONST, sizeof CONST - 1) : append(out, "*", 1))) p = nullptr;
    }
    if (p && out.used > 0) return;
    copy_cut(out, mangled, length_of(mangled));
}

void lubench_exception_type_from_signature(const char* signature, char* text, uint32_t size)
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
