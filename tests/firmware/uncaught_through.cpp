// std::vector::at's exception, thrown in a unit built without exceptions
// (without_exceptions.cpp), cannot pass that unit's frame to the handler
// here, which would catch it: it ends the program, named, at the call.
#include <stdio.h>

#include <stdexcept>
#include <vector>

int element(const std::vector<int>& v, unsigned i);

int main()
{
    printf("throwing\n");
    try {
        const std::vector<int> three{1, 2, 3};
        printf("%d\n", element(three, 10));
    } catch (const std::out_of_range&) {
        printf("not this handler\n");
    }
    return 0;
}
