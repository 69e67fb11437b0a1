# Firmware build for the ARM1176JZF-S: the library for firmware of one's own
# (lubench_firmware, lubench_add_firmware), and the objects the benchmark's
# images link. Every flag an image needs is a usage requirement: of
# lubench_target for the library's own objects and the benchmark's, of
# lubench_user for a firmware project's sources, so a project that adds
# lubench with add_subdirectory inherits them with the library.

# ARM state, ARMv4T plus VFPv2, hard-float calling convention.
set(LUBENCH_CPU_FLAGS -marm -march=armv4t -mfpu=vfpv2 -mfloat-abi=hard -mtune=arm1176jzf-s)

# Every unit of an image: the processor and ABI; C++ without exceptions (the
# memory map drops unwind tables), RTTI or guarded statics, and with global
# destructors registered through atexit (there is no __dso_handle without
# the C runtime's start files). The include root, for "drivers/gpio.h".
# newlib's only hard-float ARM-state multilib is arm/v5te/hard, and the link
# line's flags choose it; the ARM1176 runs ARMv5TE code as well.
add_library(lubench_target INTERFACE)
target_compile_options(lubench_target INTERFACE
  ${LUBENCH_CPU_FLAGS}
  "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti;-fno-threadsafe-statics;-fno-use-cxa-atexit>")
target_compile_features(lubench_target INTERFACE cxx_std_20)
target_include_directories(lubench_target INTERFACE ${PROJECT_SOURCE_DIR})
set(LUBENCH_LINK_FLAGS
  -marm -march=armv5te+fp -mfloat-abi=hard -nostartfiles
  -Wl,--no-warn-rwx-segments
  -Wl,--no-warn-execstack)  # libgcc objects lack the note; the image has no stack segment
target_link_options(lubench_target INTERFACE ${LUBENCH_LINK_FLAGS})

# A firmware image's own sources are compiled for the ARM1176 itself
# (ARMv6KZ: ldrex/strex, cps, CP15 barriers), so atomics are inline and
# ARMv6 instructions assemble; the calling convention is the library's. C++
# without exceptions (unless the image asks) or RTTI, as the library; destructors of statics are
# registered with __cxa_atexit, as constructed. The link line is the
# library's, which chooses the arm/v5te/hard multilib (of picolibc, below).
set(LUBENCH_USER_CPU_FLAGS -marm -mcpu=arm1176jzf-s -mfpu=vfpv2 -mfloat-abi=hard)
# Firmware images' units carry unwind tables (no instruction changes), from
# which a FAULT or PANIC line's call chain is found.
set(LUBENCH_UNWIND_FLAGS -funwind-tables)
add_library(lubench_user INTERFACE)
# An image of lubench_add_firmware's EXCEPTIONS option (the target property
# LUBENCH_EXCEPTIONS) has exceptions and RTTI in every C++ unit, as a
# desktop's C++ (std::rethrow_if_nested needs dynamic_cast).
set(exceptions "$<BOOL:$<TARGET_PROPERTY:LUBENCH_EXCEPTIONS>>")
target_compile_options(lubench_user INTERFACE
  ${LUBENCH_USER_CPU_FLAGS} ${LUBENCH_UNWIND_FLAGS}
  "$<$<COMPILE_LANGUAGE:CXX>:$<IF:${exceptions},-fexceptions;-frtti,-fno-exceptions;-fno-rtti>;-fno-threadsafe-statics>")
target_include_directories(lubench_user INTERFACE ${PROJECT_SOURCE_DIR})
target_link_options(lubench_user INTERFACE ${LUBENCH_LINK_FLAGS})

# The C library of firmware images of one's own is picolibc (complete C99
# printf and scanf, a small stdio); the benchmark's images and the library's
# shared objects keep newlib. Its specs file, on the compile line only, puts
# picolibc's headers first and makes thread-local data (errno) local-exec;
# the link line finds its libc, libm and the libstdc++ built on it ahead of
# newlib's, in the multilib directory the link flags choose. The start files
# and memory map are this library's own, not picolibc's.
set(LUBENCH_PICOLIBC_ROOT /usr/lib/picolibc/arm-none-eabi)
if(NOT EXISTS ${LUBENCH_PICOLIBC_ROOT}/picolibc.specs)
  message(FATAL_ERROR "picolibc is missing: install the Debian packages picolibc-arm-none-eabi and "
    "libstdc++-arm-none-eabi-picolibc (make deps does)")
endif()
execute_process(COMMAND ${CMAKE_C_COMPILER} -marm -march=armv5te+fp -mfloat-abi=hard -print-multi-directory
  OUTPUT_VARIABLE LUBENCH_MULTILIB OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(LUBENCH_PICOLIBC_COMPILE_FLAGS --specs=${LUBENCH_PICOLIBC_ROOT}/picolibc.specs)
target_compile_options(lubench_user INTERFACE ${LUBENCH_PICOLIBC_COMPILE_FLAGS})
# The names a desktop's headers give. picolibc's <time.h> declares
# clock_gettime, nanosleep and CLOCK_MONOTONIC only where <sys/features.h>
# says the system has POSIX timers and a monotonic clock, which it says for
# RTEMS and Cygwin alone: this system has both (runtime/time.cpp), and says
# so. A desktop's g++ defines _GNU_SOURCE for every C++ unit, so that POSIX
# and GNU names show whatever -std says (usleep with -std=c++20); and GCC's
# <limits.h>, on which picolibc's relies, gives the long long limits to C99
# and later only, where a desktop's C library adds them for C++: <climits>
# of the C++ library, ahead of each C++ unit (below), does.
target_compile_definitions(lubench_user INTERFACE _POSIX_TIMERS=200809L _POSIX_MONOTONIC_CLOCK=200809L
  "$<$<COMPILE_LANGUAGE:CXX>:_GNU_SOURCE>")
# The C++ library's header-only throws report the exception, as its compiled
# ones do (runtime/throw_or_abort.h), instead of a bare abort.
target_compile_options(lubench_user INTERFACE
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/runtime/throw_or_abort.h>"
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include climits>")
target_link_options(lubench_user INTERFACE -L${LUBENCH_PICOLIBC_ROOT}/lib/${LUBENCH_MULTILIB})

# The system's own units (not a user's): optimised, warnings are errors.
add_compile_options(-O2 -g -ffp-contract=off -Wall -Wextra -Werror)

# Code that runs before enable_fpu, or must leave the VFP state alone: the
# compiler may not use a VFP register there, not even for a 64-bit copy.
set(LUBENCH_INTEGER_ONLY_SOURCES
  ${LUBENCH_STARTUP_SOURCES} ${LUBENCH_BRINGUP_SOURCES}
  ${LUBENCH_DRIVER_SOURCES} ${LUBENCH_RUNTIME_SOURCES} ${PROJECT_SOURCE_DIR}/startup/faults.cpp
  ${PROJECT_SOURCE_DIR}/startup/firmware_init.cpp
  ${LUBENCH_FATAL_SOURCES} ${LUBENCH_FIRMWARE_SYSTEM_SOURCES}
  ${LUBENCH_BOARD_SOURCES} ${LUBENCH_FIRMWARE_BRINGUP_SOURCES}
  ${PROJECT_SOURCE_DIR}/startup/mmu.cpp ${LUBENCH_MEMORY_MAP_SOURCES} ${LUBENCH_SCREEN_SOURCES}
  ${LUBENCH_TEXT_SOURCES})
list(FILTER LUBENCH_INTEGER_ONLY_SOURCES EXCLUDE REGEX "\\.S$")
set_source_files_properties(${LUBENCH_INTEGER_ONLY_SOURCES}
  PROPERTIES COMPILE_OPTIONS -mgeneral-regs-only)

# The system: processor control, drivers, system calls, and the bring-up
# (its object is also shipped alone as bringup.o). Images link these whole,
# so every driver function is in each, called or not; each image adds the
# reset entry of its kind.
add_library(lubench_bringup OBJECT ${LUBENCH_BRINGUP_SOURCES})
add_library(lubench_system OBJECT
  ${LUBENCH_STARTUP_SOURCES} ${LUBENCH_DRIVER_SOURCES} ${LUBENCH_RUNTIME_SOURCES})
add_library(lubench_firmware_start OBJECT ${LUBENCH_FIRMWARE_START_SOURCES}
  ${LUBENCH_FIRMWARE_SYSTEM_SOURCES})
# Linked only into firmware images, so they see the C library those link,
# and carry unwind tables, as those images' own units do.
target_compile_options(lubench_firmware_start PRIVATE ${LUBENCH_PICOLIBC_COMPILE_FLAGS} ${LUBENCH_UNWIND_FLAGS})
# The board from the VideoCore and the bring-up of firmware images.
add_library(lubench_board OBJECT ${LUBENCH_BOARD_SOURCES} ${LUBENCH_FIRMWARE_BRINGUP_SOURCES})
target_compile_options(lubench_board PRIVATE ${LUBENCH_UNWIND_FLAGS})
foreach(objects lubench_bringup lubench_system lubench_firmware_start lubench_board)
  target_link_libraries(${objects} PUBLIC lubench_target)
endforeach()

# What only firmware images of one's own link, compiled as their sources
# are (ARMv6KZ): the heap with its stack reserve, the C++ runtime's hooks,
# the VFP state for the fault report.
add_library(lubench_firmware_runtime OBJECT ${LUBENCH_FIRMWARE_RUNTIME_SOURCES})
target_link_libraries(lubench_firmware_runtime PUBLIC lubench_user)
set_source_files_properties(${LUBENCH_FIRMWARE_INTEGER_ONLY_SOURCES}
  PROPERTIES COMPILE_OPTIONS -mgeneral-regs-only)
# The VFP bounce support code, for images of the IEEE_SUBNORMALS option.
add_library(lubench_vfp_support OBJECT ${LUBENCH_VFP_SUPPORT_SOURCES})
target_link_libraries(lubench_vfp_support PUBLIC lubench_user)

# lubench_firmware: everything a firmware image of one's own needs but its
# main: the start-up that readies the runtime and reports faults, the system,
# and the flags.
add_library(lubench_firmware INTERFACE)
target_sources(lubench_firmware INTERFACE
  $<TARGET_OBJECTS:lubench_firmware_start>
  $<TARGET_OBJECTS:lubench_firmware_runtime>
  $<TARGET_OBJECTS:lubench_system>
  $<TARGET_OBJECTS:lubench_bringup>
  $<TARGET_OBJECTS:lubench_board>)
target_link_libraries(lubench_firmware INTERFACE lubench_user lubench_screen)
# -Wl,-T, rather than -T: CMake drops a repeated -T of a user's as a duplicate.
target_link_options(lubench_firmware INTERFACE -Wl,-T,${LUBENCH_FIRMWARE_LINK_SCRIPT})
# Every throw passes runtime/panic_entry.S, which keeps its call for the
# PANIC line of an exception no handler catches; std::vector::at's
# unformatted message is formatted in runtime/panic.cpp.
target_link_options(lubench_firmware INTERFACE -Wl,--wrap=__cxa_throw
  -Wl,--wrap=_ZSt24__throw_out_of_range_fmtPKcz)
set_property(TARGET lubench_firmware PROPERTY INTERFACE_LINK_DEPENDS ${LUBENCH_FIRMWARE_LINK_SCRIPT})
add_library(lubench::firmware ALIAS lubench_firmware)

# The emulator runner of firmware images (NAME-run, lubench_add_firmware_test),
# cached so that the functions below find it from a user's directory.
find_program(LUBENCH_PYTHON NAMES python3 REQUIRED)
set(LUBENCH_QEMU_RUNNER ${PROJECT_SOURCE_DIR}/tools/qemu.py CACHE INTERNAL "emulator runner")
# The host side of the serial loader (NAME-load).
set(LUBENCH_LOADER_TOOL ${PROJECT_SOURCE_DIR}/tools/load.py CACHE INTERNAL "serial loader tool")

# The screen, linked from a static library: only the objects an image
# calls into. The console's font is converted from the packaged PSF font
# at build time.
if(NOT EXISTS ${LUBENCH_CONSOLE_FONT})
  message(FATAL_ERROR "the console font ${LUBENCH_CONSOLE_FONT} is missing: install the Debian package "
    "console-setup-linux (make deps does)")
endif()
set(LUBENCH_FONT_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/lubench_font.cpp)
add_custom_command(OUTPUT ${LUBENCH_FONT_SOURCE}
  COMMAND ${LUBENCH_PYTHON} ${PROJECT_SOURCE_DIR}/tools/psf_font.py ${LUBENCH_CONSOLE_FONT} ${LUBENCH_FONT_SOURCE}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/psf_font.py ${LUBENCH_CONSOLE_FONT}
  VERBATIM)
add_library(lubench_screen STATIC ${LUBENCH_SCREEN_SOURCES} ${LUBENCH_SCREEN_ASM_SOURCES} ${LUBENCH_TEXT_SOURCES}
  ${LUBENCH_FONT_SOURCE})
target_link_libraries(lubench_screen PRIVATE lubench_target)
target_compile_options(lubench_screen PRIVATE ${LUBENCH_PICOLIBC_COMPILE_FLAGS})

# lubench_outputs(NAME DIR): NAME.elf in DIR, with the map file NAME.map and
# the disassembly listing NAME.lst beside it.
function(lubench_outputs name dir)
  set_target_properties(${name} PROPERTIES SUFFIX .elf RUNTIME_OUTPUT_DIRECTORY ${dir})
  target_link_options(${name} PRIVATE -Wl,-Map=${dir}/${name}.map)
  # Declared, so that a deleted one is made again and a clean removes both.
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJDUMP} -d -C $<TARGET_FILE:${name}> > ${dir}/${name}.lst
    BYPRODUCTS ${dir}/${name}.lst ${dir}/${name}.map
    VERBATIM)
endfunction()

# lubench_add_firmware(NAME [NO_MMU] [EXCEPTIONS] [IEEE_SUBNORMALS] [STACK_SIZE bytes] source...): a firmware image
# of one's own in the calling directory's build directory: NAME.elf
# (emulator, debugger), NAME.img (the raw image a board's firmware loads at
# 0x8000), NAME.map, NAME.lst. Its main is entered with the runtime ready
# (docs/firmware.md). STACK_SIZE is the stack's reserve, a whole
# number of MiB (1 MiB if not given): the heap stops that much, and the
# 1 MiB guard, below the stack top. With no build type, its sources get
# -O2 -g, each unless the project's own flags already choose one. The
# target NAME-run boots it in the emulator with the terminal on UART0, and
# NAME-run-icount on the instruction clock, so that its times are exact;
# NAME-load sends it to a board's serial loader on the port in LUBENCH_PORT
# (tools/load.py).
# NO_MMU: the start-up leaves the MMU and the data cache off (docs/firmware.md, "Memory
# protection and the data cache"). EXCEPTIONS: every C++ source of the image
# is built with exceptions and RTTI (one unit alone may ask with -fexceptions;
# docs/libraries.md). IEEE_SUBNORMALS: the VFP unit is left in
# full-compliance mode rather than RunFast, so that subnormals are not
# flushed to zero, and the image links the support code that completes the
# VFP11's bounces (docs/libraries.md).
function(lubench_add_firmware name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_MMU;EXCEPTIONS;IEEE_SUBNORMALS" "STACK_SIZE" "")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE lubench::firmware)
  if(arg_EXCEPTIONS)
    set_target_properties(${name} PROPERTIES LUBENCH_EXCEPTIONS ON)
  endif()
  if(arg_IEEE_SUBNORMALS)
    target_link_options(${name} PRIVATE -Wl,--defsym=__lubench_ieee_subnormals=1)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:lubench_vfp_support>)
  endif()
  if(arg_NO_MMU)
    target_link_options(${name} PRIVATE -Wl,--defsym=__lubench_no_mmu=1)
  endif()
  # A project in C alone: its directory knows no C++ compiler, so the image
  # links as C (the library's objects need no libstdc++).
  if(CMAKE_CXX_COMPILER_LOADED)
    target_compile_features(${name} PRIVATE cxx_std_20)
  else()
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
  endif()

  set(defaults "")
  if(NOT " ${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES " -O")
    list(APPEND defaults -O2)
  endif()
  if(NOT " ${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES " -g")
    list(APPEND defaults -g)
  endif()
  target_compile_options(${name} PRIVATE "$<$<CONFIG:>:${defaults}>")

  if(DEFINED arg_STACK_SIZE)
    set(mib 1048576)
    if(NOT arg_STACK_SIZE MATCHES "^(0x[0-9a-fA-F]+|[0-9]+)$")
      message(FATAL_ERROR "lubench_add_firmware(${name}): STACK_SIZE '${arg_STACK_SIZE}' is not a "
        "number of bytes; give a whole number of MiB, for example STACK_SIZE 2097152 for 2 MiB")
    endif()
    math(EXPR bytes "${arg_STACK_SIZE}")
    math(EXPR rest "${bytes} % ${mib}")
    if(bytes EQUAL 0 OR NOT rest EQUAL 0)
      message(FATAL_ERROR "lubench_add_firmware(${name}): STACK_SIZE ${arg_STACK_SIZE} is not a "
        "whole number of MiB (${mib} bytes); for example STACK_SIZE 2097152 for 2 MiB")
    endif()
    target_link_options(${name} PRIVATE -Wl,--defsym=__stack_size=${bytes})
  endif()

  lubench_outputs(${name} ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${CMAKE_CURRENT_BINARY_DIR}/${name}.img
    BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/${name}.img
    VERBATIM)
  # NAME-run: the image in the emulator, UART0 on this terminal;
  # NAME-run-icount: the same on the instruction clock, its times exact.
  add_custom_target(${name}-run
    COMMAND ${LUBENCH_PYTHON} ${LUBENCH_QEMU_RUNNER} run $<TARGET_FILE:${name}>
    DEPENDS ${name} USES_TERMINAL VERBATIM)
  add_custom_target(${name}-run-icount
    COMMAND ${LUBENCH_PYTHON} ${LUBENCH_QEMU_RUNNER} run $<TARGET_FILE:${name}> --icount
    DEPENDS ${name} USES_TERMINAL VERBATIM)
  # NAME-load: the image to a board's serial loader, on the port named by
  # the environment's LUBENCH_PORT when the target runs.
  add_custom_target(${name}-load
    COMMAND ${LUBENCH_PYTHON} ${LUBENCH_LOADER_TOOL} $<TARGET_FILE:${name}>
    DEPENDS ${name} USES_TERMINAL VERBATIM)
endfunction()

# lubench_add_firmware_test(IMAGE [NAME test_name] [INPUT file] [ICOUNT] [TIMEOUT seconds]
#   [SCREENSHOT file] [EXPECT regex | EXPECT_FAULT regex | EXPECT_PANIC regex | EXPECT_RESET]):
# a CTest test, named test_name (the image's name if not given), of the image
# IMAGE of lubench_add_firmware; an image may have several, each with a name
# of its own. It boots the image in the emulator, types the INPUT file's
# bytes (relative to the calling source directory) into UART0, then Ctrl-D,
# and judges how the run ends within TIMEOUT whole seconds (default 10). With
# no EXPECT it passes if and only if main returns 0; EXPECT: main returns 0
# and the serial output matches the regular expression (Python's, searched
# line by line); EXPECT_FAULT, EXPECT_PANIC: that kind of failure, its
# FAULT or PANIC line matching; EXPECT_RESET: the board resets
# (board_reboot, the watchdog). Any other ending fails it, and the log
# holds the serial output and a line saying what was expected and what
# came; a run that passes TIMEOUT says where the core was. The project calls
# enable_testing() (or includes CTest) for ctest to see it.
# ICOUNT: the virtual clock counts instructions (-icount shift=0,sleep=off),
# so that the timing the image sees repeats exactly from run to run.
# SCREENSHOT: the screen is saved as a PNG file (relative to the calling
# build directory) when the image ends, for a later step to compare.
function(lubench_add_firmware_test image)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ICOUNT;EXPECT_RESET" "NAME;TIMEOUT;INPUT;SCREENSHOT;EXPECT;EXPECT_FAULT;EXPECT_PANIC" "")
  if(arg_UNPARSED_ARGUMENTS OR NOT TARGET ${image})
    message(FATAL_ERROR "lubench_add_firmware_test(${image} ${ARGN}): expected the name of an "
      "image of lubench_add_firmware, then NAME test_name, INPUT file, ICOUNT, TIMEOUT seconds, SCREENSHOT file and one of "
      "EXPECT regex, EXPECT_FAULT regex, EXPECT_PANIC regex or EXPECT_RESET, each optional")
  endif()
  set(expects "")
  foreach(kind EXPECT EXPECT_FAULT EXPECT_PANIC)
    if(DEFINED arg_${kind})
      string(TOLOWER ${kind} option)
      string(REPLACE "_" "-" option ${option})
      list(APPEND expects --${option} ${arg_${kind}})
    endif()
  endforeach()
  if(arg_EXPECT_RESET)
    list(APPEND expects --expect-reset)
  endif()
  list(LENGTH expects count)
  if(count GREATER 2 OR (arg_EXPECT_RESET AND count GREATER 1))
    message(FATAL_ERROR "lubench_add_firmware_test(${image} ${ARGN}): at most one of EXPECT, "
      "EXPECT_FAULT, EXPECT_PANIC and EXPECT_RESET")
  endif()
  if(NOT DEFINED arg_NAME)
    set(arg_NAME ${image})
  endif()
  if(NOT DEFINED arg_TIMEOUT)
    set(arg_TIMEOUT 10)
  endif()
  set(command ${LUBENCH_PYTHON} ${LUBENCH_QEMU_RUNNER} test $<TARGET_FILE:${image}> --timeout ${arg_TIMEOUT})
  if(DEFINED arg_INPUT)
    cmake_path(ABSOLUTE_PATH arg_INPUT BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND command --input ${arg_INPUT})
  endif()
  if(arg_ICOUNT)
    list(APPEND command --icount)
  endif()
  if(DEFINED arg_SCREENSHOT)
    cmake_path(ABSOLUTE_PATH arg_SCREENSHOT BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    list(APPEND command --screenshot ${arg_SCREENSHOT})
  endif()
  add_test(NAME ${arg_NAME} COMMAND ${command} ${expects})
  # CTest's own limit only backs the runner's, which says what happened.
  math(EXPR limit "${arg_TIMEOUT} + 30")
  set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${limit})
endfunction()
