/* A C program on the library: printf with a double, the system timer, a
 * buffered last line that only exit's flush sends. */
#include <stdint.h>
#include <stdio.h>

#include "drivers/delay.h"
#include "drivers/timer.h"

int main(int argc, char** argv)
{
    const uint64_t before = get_systime();
    delay(5);
    printf("C only: argc %d argv[0] %s\n", argc, argv[0] ? "set" : "null");
    printf("half %.2f waited %s\n", 0.5, get_systime() - before >= 5000 ? "ok" : "short");
    printf("bye");
    return 0;
}
