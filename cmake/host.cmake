# Host build: the units that need no processor, tested with GoogleTest under
# AddressSanitizer and UndefinedBehaviorSanitizer. x86-64 computes doubles in
# SSE2 registers (no extended precision); contraction is off, so no fused
# multiply-add either: the host solver gives the target's bits.
add_compile_definitions(LUBENCH_HOST=1)
add_compile_options(
  -O1 -g -fno-omit-frame-pointer
  -ffp-contract=off
  -Wall -Wextra -Werror
  -fsanitize=address,undefined -fno-sanitize-recover=all)
add_link_options(-fsanitize=address,undefined)

find_package(GTest REQUIRED)
include(GoogleTest)

include_directories(${PROJECT_SOURCE_DIR})

# The simulated bus stands behind drivers/mmio.h on the host.
add_library(lubench_sim STATIC
  ${PROJECT_SOURCE_DIR}/tests/sim/simbus.cpp
  ${PROJECT_SOURCE_DIR}/tests/sim/spi0_model.cpp
  ${PROJECT_SOURCE_DIR}/tests/sim/bsc1_model.cpp
  ${PROJECT_SOURCE_DIR}/tests/sim/mailbox_model.cpp
  ${PROJECT_SOURCE_DIR}/tests/sim/core_model.cpp
  ${PROJECT_SOURCE_DIR}/tests/sim/expected_traces.cpp)

add_library(lubench_host STATIC ${LUBENCH_SOLVER_SOURCES} ${LUBENCH_DRIVER_SOURCES} ${LUBENCH_BOARD_SOURCES})
target_link_libraries(lubench_host PUBLIC lubench_sim)
# Firmware images' interrupt drivers and console, on the simulated core.
add_library(lubench_host_interrupts STATIC ${LUBENCH_INTERRUPT_DRIVER_SOURCES} ${LUBENCH_CONSOLE_SOURCES})
target_link_libraries(lubench_host_interrupts PUBLIC lubench_host)

# lubench_host_test(NAME source...): one GoogleTest program run by CTest.
function(lubench_host_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE lubench_host GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
endfunction()

include(${PROJECT_SOURCE_DIR}/tests/host/tests.cmake)

# The host solver's results, for comparison with the image's memory.
add_executable(solver_reference ${PROJECT_SOURCE_DIR}/tools/solver_reference.cpp)
target_link_libraries(solver_reference PRIVATE lubench_host)

# The memory profiler, a plugin QEMU loads (tools/qemu.py profile, make
# bench): built with the host compiler but without the sanitizers, whose
# run-time cannot be loaded into QEMU.
add_library(lubench_memprof MODULE
  ${PROJECT_SOURCE_DIR}/tools/memprof/memprof.cpp ${PROJECT_SOURCE_DIR}/tools/memprof/l1_dcache.cpp)
set_target_properties(lubench_memprof PROPERTIES
  OUTPUT_NAME memprof PREFIX lib
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools
  COMPILE_OPTIONS "-O2;-g;-fPIC;-fvisibility=hidden;-Wall;-Wextra;-Werror"
  LINK_OPTIONS "")

# Emulator tests and build checks read the firmware build.
set(LUBENCH_TARGET_BUILD "" CACHE PATH "the firmware build directory")
if(LUBENCH_TARGET_BUILD)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  include(${PROJECT_SOURCE_DIR}/tests/emu/tests.cmake)
endif()
