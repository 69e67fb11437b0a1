#include "startup/firmware.h"

// The C library's __libc_init_array calls _init between the preinit and the init
// tables, and __libc_fini_array calls _fini after the fini table. The
// compiler puts every constructor and destructor of an EABI image in those
// tables, so the C runtime's start files, which the image does without,
// would give both empty bodies too.
void _init(void) {}
void _fini(void) {}
