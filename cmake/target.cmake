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
set_source_files_properties(${LUBENCH_DRIVER_SOURCES}
  PROPERTIES COMPILE_OPTIONS -mgeneral-regs-only)

add_library(lubench_solver OBJECT ${LUBENCH_SOLVER_SOURCES})
if(LUBENCH_DRIVER_SOURCES)
  add_library(lubench_drivers OBJECT ${LUBENCH_DRIVER_SOURCES})
endif()
