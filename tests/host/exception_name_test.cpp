// The names of uncaught exceptions' types for the PANIC line: from a
// type_info's mangled name, and from lubench_throw_or_abort's signature;
// built-in types and pointers are named as c++filt names them; what is
// neither is shown as it is, and nothing is written past the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>

#include "runtime/exception_name.h"

struct TopLevelError {};
namespace lubench_test {
struct Failure {};
}  // namespace lubench_test

namespace {

std::string name_of(const char* mangled, uint32_t size = 96)
{
    char out[128];
    std::memset(out, '#', sizeof out);
    lubench_exception_type_name(mangled, out, size);
    EXPECT_EQ(out[size], '#') << "nothing written past size";
    return out;
}

TEST(ExceptionName, ClassNamesAreDemangledOthersShownAsTheyAre)
{
    struct Case {
        const char* mangled;
        const char* name;
    };
    const Case cases[] = {
        {"St12out_of_range", "std::out_of_range"},
        {"St9bad_alloc", "std::bad_alloc"},
        {"7MyError", "MyError"},
        {"N2ns5ErrorE", "ns::Error"},
        {"NSt8ios_base7failureB5cxx11E", "std::ios_base::failure"},
        {"NSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",  // a template
         "NSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"},
        {"i", "int"},                    // built-in types
        {"y", "unsigned long long"},
        {"Dn", "decltype(nullptr)"},
        {"PKc", "char const*"},          // pointers and const, inside out
        {"KPc", "char* const"},
        {"P7MyError", "MyError*"},
        {"PKNSt8ios_base7failureB5cxx11E", "std::ios_base::failure const*"},
        {"iX", "iX"},                    // text after a built-in type
        {"Dq", "Dq"},                    // no such type
        {"P", "P"},                      // a pointer to nothing
        {"12too_short", "12too_short"},  // a count beyond the text
        {"N2nsE", "ns"},                 // one name in a nested form
        {"N2ns5Error", "N2ns5Error"},    // no E
        {"7MyErrorX", "7MyErrorX"},      // text after the name
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(name_of(c.mangled), c.name) << c.mangled;
}

// The names the compiler gives real types.
TEST(ExceptionName, TheCompilersOwnNames)
{
    EXPECT_EQ(name_of(typeid(TopLevelError).name()), "TopLevelError");
    EXPECT_EQ(name_of(typeid(lubench_test::Failure).name()), "lubench_test::Failure");
    EXPECT_EQ(name_of(typeid(std::bad_cast).name()), "std::bad_cast");
    EXPECT_EQ(name_of(typeid(int).name()), "int");
    EXPECT_EQ(name_of(typeid(const char*).name()), "char const*");
    EXPECT_EQ(name_of(typeid(unsigned long).name()), "unsigned long");
}

TEST(ExceptionName, ALongNameIsCutToTheBuffer)
{
    EXPECT_EQ(name_of("St12out_of_range", 8), "St12out");
    EXPECT_EQ(name_of("St12out_of_range", 1), "");
    char untouched = '#';
    lubench_exception_type_name("St12out_of_range", &untouched, 0);
    EXPECT_EQ(untouched, '#');
}

TEST(ExceptionName, FromTheSignature)
{
    struct Case {
        const char* signature;
        const char* name;
    };
    const Case cases[] = {
        {"void lubench_throw_or_abort(const Exception&) [with Exception = std::bad_optional_access]",
         "std::bad_optional_access"},
        {"void f(const Exception&) [with Exception = ns::Error; T = int]", "ns::Error"},
        {"no type here", "no type here"},
    };
    for (const Case& c : cases) {
        char out[64];
        lubench_exception_type_from_signature(c.signature, out, sizeof out);
        EXPECT_EQ(std::string(out), c.name) << c.signature;
    }
    char out[8];
    lubench_exception_type_from_signature("x [with Exception = std::bad_variant_access]", out, sizeof out);
    EXPECT_EQ(std::string(out), "std::ba");
}

}  // namespace
