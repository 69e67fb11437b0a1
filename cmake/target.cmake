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
# without exceptions or RTTI, as the library; destructors of statics are
# registered with __cxa_atexit, as constructed. The link line is the
# library's, which chooses the arm/v5te/hard multilib (of picolibc, below).
set(LUBENCH_USER_CPU_FLAGS -marm -mcpu=arm1176jzf-s -mfpu=vfpv2 -mfloat-abi=hard)
add_library(lubench_user INTERFACE)
target_compile_options(lubench_user INTERFACE
  ${LUBENCH_USER_CPU_FLAGS}
  "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti;-fno-threadsafe-statics>")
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
# The C++ library's header-only throws report the exception, as its compiled
# ones do (runtime/throw_or_abort.h), instead of a bare abort.
target_compile_options(lubench_user INTERFACE
  "$<$<COMPILE_LANGUAGE:CXX>:-include;${PROJECT_SOURCE_DIR}/runtime/throw_or_abort.h>")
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
  ${PROJECT_SOURCE_DIR}/startup/mmu.cpp ${LUBENCH_MEMORY_MAP_SOURCES})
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
# Linked only into firmware images, so they see the C library those link.
target_compile_options(lubench_firmware_start PRIVATE ${LUBENCH_PICOLIBC_COMPILE_FLAGS})
# The board from the VideoCore and the bring-up of firmware images.
add_library(lubench_board OBJECT ${LUBENCH_BOARD_SOURCES} ${LUBENCH_FIRMWARE_BRINGUP_SOURCES})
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
target_link_libraries(lubench_firmware INTERFACE lubench_user)
# -Wl,-T, rather than -T: CMake drops a repeated -T of a user's as a duplicate.
target_link_options(lubench_firmware INTERFACE -Wl,-T,${LUBENCH_FIRMWARE_LINK_SCRIPT})
# Every throw reaches runtime/panic.cpp, which names the exception, and so
# does std::vector::at's unformatted message.
target_link_options(lubench_firmware INTERFACE -Wl,--wrap=__cxa_throw
  -Wl,--wrap=_ZSt24__throw_out_of_range_fmtPKcz)
set_property(TARGET lubench_firmware PROPERTY INTERFACE_LINK_DEPENDS ${LUBENCH_FIRMWARE_LINK_SCRIPT})
add_library(lubench::firmware ALIAS lubench_firmware)

# The emulator runner of firmware images (NAME-run, lubench_add_firmware_test),
# cached so that the functions below find it from a user's directory.
find_program(LUBENCH_PYTHON NAMES python3 REQUIRED)
set(LUBENCH_QEMU_RUNNER ${PROJECT_SOURCE_DIR}/tools/qemu.py CACHE INTERNAL "emulator runner")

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

# lubench_add_firmware(NAME [NO_MMU] [STACK_SIZE bytes] source...): a firmware image
# of one's own in the calling directory's build directory: NAME.elf
# (emulator, debugger), NAME.img (the raw image a board's firmware loads at
# 0x8000), NAME.map, NAME.lst. Its main is entered with the runtime ready
# (docs/firmware.md). STACK_SIZE is the stack's reserve, a whole
# number of MiB (1 MiB if not given): the heap stops that much, and the
# 1 MiB guard, below the stack top. With no build type, its sources get
# -O2 -g, each unless the project's own flags already choose one. The
# target NAME-run boots it in the emulator with the terminal on UART0.
# NO_MMU: the start-up leaves the MMU and the data cache off (docs/firmware.md, "Memory
# protection and the data cache").
function(lubench_add_firmware name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_MMU" "STACK_SIZE" "")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE lubench::firmware)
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
  # NAME-run: the image in the emulator, UART0 on this terminal.
  add_custom_target(${name}-run
    COMMAND ${LUBENCH_PYTHON} ${LUBENCH_QEMU_RUNNER} run $<TARGET_FILE:${name}>
    DEPENDS ${name} USES_TERMINAL VERBATIM)
endfunction()

# lubench_add_firmware_test(NAME [ICOUNT] [TIMEOUT seconds] [INPUT file]): a CTest test
# NAME for the image NAME of lubench_add_firmware. It boots the image in the
# emulator, types the INPUT file's bytes (relative to the calling source
# directory) into UART0 and passes if and only if main returns 0 within
# TIMEOUT whole seconds (default 10); a panic, a fault, another status or the
# time-out fails it, and the log holds the serial output and the reason. The
# project calls enable_testing() (or includes CTest) for ctest to see it.
# ICOUNT: the virtual clock counts instructions (-icount shift=0,sleep=off),
# so that the timing the image sees repeats exactly from run to run.
function(lubench_add_firmware_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ICOUNT" "TIMEOUT;INPUT" "")
  if(arg_UNPARSED_ARGUMENTS OR NOT TARGET ${name})
    message(FATAL_ERROR "lubench_add_firmware_test(${name} ${ARGN}): expected the name of an "
      "image of lubench_add_firmware, then ICOUNT, TIMEOUT seconds and INPUT file, each optional")
  endif()
  if(NOT DEFINED arg_TIMEOUT)
    set(arg_TIMEOUT 10)
  endif()
  set(command ${LUBENCH_PYTHON} ${LUBENCH_QEMU_RUNNER} test $<TARGET_FILE:${name}> --timeout ${arg_TIMEOUT})
  if(DEFINED arg_INPUT)
    cmake_path(ABSOLUTE_PATH arg_INPUT BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND command --input ${arg_INPUT})
  endif()
  if(arg_ICOUNT)
    list(APPEND command --icount)
  endif()
  add_test(NAME ${name} COMMAND ${command})
  # CTest's own limit only backs the runner's, which says what happened.
  math(EXPR limit "${arg_TIMEOUT} + 30")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${limit})
endfunction()
