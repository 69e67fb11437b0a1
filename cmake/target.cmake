# Firmware build for the ARM1176JZF-S: the library for firmware of one's own
# (lubench_firmware, lubench_add_firmware), and the objects the benchmark's
# images link. Every flag an image needs is a usage requirement of
# lubench_target, so a project that adds lubench with add_subdirectory
# inherits them with the library.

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
target_link_options(lubench_target INTERFACE
  -marm -march=armv5te+fp -mfloat-abi=hard -nostartfiles
  -Wl,--no-warn-rwx-segments
  -Wl,--no-warn-execstack)  # libgcc objects lack the note; the image has no stack segment

# The system's own units (not a user's): optimised, warnings are errors.
add_compile_options(-O2 -g -ffp-contract=off -Wall -Wextra -Werror)

# Code that runs before enable_fpu, or must leave the VFP state alone: the
# compiler may not use a VFP register there, not even for a 64-bit copy.
set(LUBENCH_INTEGER_ONLY_SOURCES
  ${LUBENCH_STARTUP_SOURCES} ${LUBENCH_BRINGUP_SOURCES}
  ${LUBENCH_DRIVER_SOURCES} ${LUBENCH_RUNTIME_SOURCES} ${PROJECT_SOURCE_DIR}/startup/faults.cpp
  ${PROJECT_SOURCE_DIR}/startup/firmware_init.cpp
  ${PROJECT_SOURCE_DIR}/startup/report_line.cpp ${LUBENCH_FIRMWARE_RUNTIME_SOURCES})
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
  ${LUBENCH_FIRMWARE_RUNTIME_SOURCES})
foreach(objects lubench_bringup lubench_system lubench_firmware_start)
  target_link_libraries(${objects} PUBLIC lubench_target)
endforeach()

# lubench_firmware: everything a firmware image of one's own needs but its
# main: the start-up that readies the runtime and reports faults, the system,
# and the flags.
add_library(lubench_firmware INTERFACE)
target_sources(lubench_firmware INTERFACE
  $<TARGET_OBJECTS:lubench_firmware_start>
  $<TARGET_OBJECTS:lubench_system>
  $<TARGET_OBJECTS:lubench_bringup>)
target_link_libraries(lubench_firmware INTERFACE lubench_target)
# -Wl,-T, rather than -T: CMake drops a repeated -T of a user's as a duplicate.
target_link_options(lubench_firmware INTERFACE -Wl,-T,${LUBENCH_FIRMWARE_LINK_SCRIPT})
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
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJDUMP} -d -C $<TARGET_FILE:${name}> > ${dir}/${name}.lst
    VERBATIM)
endfunction()

# lubench_add_firmware(NAME source...): a firmware image of one's own in the
# calling directory's build directory: NAME.elf (emulator, debugger), NAME.img
# (the raw image a board's firmware loads at 0x8000), NAME.map, NAME.lst.
# Its main is entered with the runtime ready (README, "Your own firmware").
# With no build type, its sources are optimised as the library is. The
# target NAME-run boots it in the emulator with the terminal on UART0.
function(lubench_add_firmware name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE lubench::firmware)
  target_compile_options(${name} PRIVATE $<$<CONFIG:>:-O2;-g>)
  lubench_outputs(${name} ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${CMAKE_CURRENT_BINARY_DIR}/${name}.img
    VERBATIM)
  # NAME-run: the image in the emulator, UART0 on this terminal.
  add_custom_target(${name}-run
    COMMAND ${LUBENCH_PYTHON} ${LUBENCH_QEMU_RUNNER} run $<TARGET_FILE:${name}>
    DEPENDS ${name} USES_TERMINAL VERBATIM)
endfunction()

# lubench_add_firmware_test(NAME [TIMEOUT seconds] [INPUT file]): a CTest test
# NAME for the image NAME of lubench_add_firmware. It boots the image in the
# emulator, types the INPUT file's bytes (relative to the calling source
# directory) into UART0 and passes if and only if main returns 0 within
# TIMEOUT whole seconds (default 10); a panic, a fault, another status or the
# time-out fails it, and the log holds the serial output and the reason. The
# project calls enable_testing() (or includes CTest) for ctest to see it.
function(lubench_add_firmware_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;INPUT" "")
  if(arg_UNPARSED_ARGUMENTS OR NOT TARGET ${name})
    message(FATAL_ERROR "lubench_add_firmware_test(${name} ${ARGN}): expected the name of an "
      "image of lubench_add_firmware, then TIMEOUT seconds and INPUT file, each optional")
  endif()
  if(NOT DEFINED arg_TIMEOUT)
    set(arg_TIMEOUT 10)
  endif()
  set(command ${LUBENCH_PYTHON} ${LUBENCH_QEMU_RUNNER} test $<TARGET_FILE:${name}> --timeout ${arg_TIMEOUT})
  if(DEFINED arg_INPUT)
    cmake_path(ABSOLUTE_PATH arg_INPUT BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND command --input ${arg_INPUT})
  endif()
  add_test(NAME ${name} COMMAND ${command})
  # CTest's own limit only backs the runner's, which says what happened.
  math(EXPR limit "${arg_TIMEOUT} + 30")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${limit})
endfunction()
