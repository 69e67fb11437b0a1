// <iostream> on the library: std::cout and std::cerr reach UART0 through
// newlib's stdio. It links and works, at a cost of about 600 KiB of code
// (the locale facets it carries; docs/libraries.md).
#include <iomanip>
#include <iostream>
#include <string>

int main()
{
    const std::string name = "lubench";
    std::cout << "iostream " << name << ' ' << 42 << ' ' << std::fixed << std::setprecision(3) << 2.5 << std::endl;
    std::cerr << "cerr " << std::hex << 255 << std::endl;
    std::cout << "no line feed";  // flushed by exit
    return 0;
}
