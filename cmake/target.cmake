# Firmware build for the ARM1176JZF-S: ARM state, ARMv4T plus VFPv2,
# hard-float calling convention.
set(LUBENCH_CPU_FLAGS -marm -march=armv4t -mfpu=vfpv2 -mfloat-abi=hard -mtune=arm1176jzf-s)

add_compile_options(
  ${LUBENCH_CPU_FLAGS}
  -O2 -g
  -ffp-contract=off
  -Wall -Wextra -Werror
  "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti;-fno-threadsafe-statics;-fno-use-cxa-atexit>")

# newlib's only hard-float ARM-state multilib is arm/v5te/hard, and the link
# line's flags choose it; the ARM1176 runs ARMv5TE code as well.
add_link_options(-marm -march=armv5te+fp -mfloat-abi=hard -nostartfiles)

include_directories(${PROJECT_SOURCE_DIR})

# Code that runs before enable_fpu, or must leave the VFP state alone: the
# compiler may not use a VFP register there, not even for a 64-bit copy.
set(LUBENCH_INTEGER_ONLY_SOURCES
  ${LUBENCH_STARTUP_SOURCES} ${LUBENCH_BRINGUP_SOURCES}
  ${LUBENCH_DRIVER_SOURCES} ${LUBENCH_RUNTIME_SOURCES})
list(FILTER LUBENCH_INTEGER_ONLY_SOURCES EXCLUDE REGEX "\\.S$")
set_source_files_properties(${LUBENCH_INTEGER_ONLY_SOURCES}
  PROPERTIES COMPILE_OPTIONS -mgeneral-regs-only)

# The system under the benchmark: start-up, bring-up, drivers, system calls.
# The image, the test image and the benchmark image all link it whole, so
# every driver function is in each, called or not.
add_library(lubench_bringup OBJECT ${LUBENCH_BRINGUP_SOURCES})
add_library(lubench_system OBJECT
  ${LUBENCH_STARTUP_SOURCES} ${LUBENCH_DRIVER_SOURCES} ${LUBENCH_RUNTIME_SOURCES})
add_library(lubench_solver OBJECT ${LUBENCH_TARGET_SOLVER_SOURCES})

# lubench_image(NAME sources...): a bare-metal image NAME.elf at 0x8000 with
# a map file and a disassembly listing beside it.
function(lubench_image name)
  add_executable(${name} ${ARGN}
    $<TARGET_OBJECTS:lubench_system> $<TARGET_OBJECTS:lubench_bringup>)
  set_target_properties(${name} PROPERTIES
    SUFFIX .elf
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    LINK_DEPENDS ${LUBENCH_LINK_SCRIPT})
  target_link_options(${name} PRIVATE
    -T ${LUBENCH_LINK_SCRIPT}
    -Wl,-Map=${CMAKE_BINARY_DIR}/${name}.map
    -Wl,--no-warn-rwx-segments
    -Wl,--no-warn-execstack)  # libgcc objects lack the note; the image has no stack segment
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJDUMP} -d -C $<TARGET_FILE:${name}> > ${CMAKE_BINARY_DIR}/${name}.lst
    VERBATIM)
endfunction()

# The benchmark image: formatted output must stay printf (not puts/putchar).
lubench_image(lubench ${PROJECT_SOURCE_DIR}/benchmark/main.cpp $<TARGET_OBJECTS:lubench_solver>)
set_source_files_properties(${PROJECT_SOURCE_DIR}/benchmark/main.cpp
  PROPERTIES COMPILE_OPTIONS -fno-builtin-printf)

# kernel.img: the raw image a board's firmware loads at 0x8000.
add_custom_command(TARGET lubench POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:lubench> ${CMAKE_BINARY_DIR}/kernel.img
  VERBATIM)

# bringup.o: the bring-up routine alone, the very object the image links.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bringup.o
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_OBJECTS:lubench_bringup> ${CMAKE_BINARY_DIR}/bringup.o
  DEPENDS lubench_bringup $<TARGET_OBJECTS:lubench_bringup>
  VERBATIM)
add_custom_target(bringup_object ALL DEPENDS ${CMAKE_BINARY_DIR}/bringup.o)

# The test image: checks that only the processor can run (control registers,
# clearBss, the program break against the real stack, newlib's buffering).
lubench_image(lubench_checks
  ${PROJECT_SOURCE_DIR}/tests/image/main.cpp
  ${PROJECT_SOURCE_DIR}/tests/image/checks.cpp)
set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/image/main.cpp
  PROPERTIES COMPILE_OPTIONS -mgeneral-regs-only)
set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/image/checks.cpp
  PROPERTIES COMPILE_OPTIONS -fno-builtin-printf)
target_link_options(lubench_checks PRIVATE -Wl,--wrap=_write)

# The trace image: bring-up, then driver calls whose register accesses the
# emulator test follows through the debugger. It never switches the VFP unit on.
set(LUBENCH_TRACE_IMAGE_SOURCES
  ${PROJECT_SOURCE_DIR}/tests/image/trace_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/image/driver_calls.cpp)
lubench_image(lubench_traces ${LUBENCH_TRACE_IMAGE_SOURCES})
set_source_files_properties(${LUBENCH_TRACE_IMAGE_SOURCES} PROPERTIES COMPILE_OPTIONS -mgeneral-regs-only)

# make bench: the solver benchmark image.
include(${CMAKE_CURRENT_LIST_DIR}/bench.cmake)
