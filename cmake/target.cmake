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
add_library(lubench_firmware_start OBJECT ${LUBENCH_FIRMWARE_START_SOURCES})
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

# lubench_outputs(NAME DIR): NAME.elf in DIR, with the map file NAME.map and
# the disassembly listing NAME.lst beside it.
function(lubench_outputs name dir)
  set_target_properties(${name} PROPERTIES SUFFIX .elf RUNTIME_OUTPUT_DIRECTORY ${dir})
  target_link_options(${name} PRIVATE -Wl,-Map=${dir}/${name}.map)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJDUMP} -d -C $<TARGET_FILE:${name}> > ${dir}/${name}.lst
    VERBATIM)
endfunction()

# lubench_add_firmware(NAME [NO_MMU] source...): a firmware image of one's own in the
# calling directory's build directory: NAME.elf (emulator, debugger), NAME.img
# (the raw image a board's firmware loads at 0x8000), NAME.map, NAME.lst.
# Its main is entered with the runtime ready (README, "Your own firmware").
# With no build type, its sources are optimised as the library is.
# NO_MMU: the start-up leaves the MMU and the data cache off (README, "Memory
# protection and the data cache").
function(lubench_add_firmware name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_MMU" "" "")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE lubench::firmware)
  if(arg_NO_MMU)
    target_link_options(${name} PRIVATE -Wl,--defsym=__lubench_no_mmu=1)
  endif()
  target_compile_options(${name} PRIVATE $<$<CONFIG:>:-O2;-g>)
  lubench_outputs(${name} ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${CMAKE_CURRENT_BINARY_DIR}/${name}.img
    VERBATIM)
endfunction()
