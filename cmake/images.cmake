# The benchmark's images, built only when lubench is the top-level project:
# lubench.elf with kernel.img, the test image, the solver benchmark image, and
# bringup.o. They start at startup/reset.S: no vectors, main does the bring-up.
add_library(lubench_reset OBJECT ${LUBENCH_RESET_SOURCES})
add_library(lubench_solver OBJECT ${LUBENCH_TARGET_SOLVER_SOURCES})
foreach(objects lubench_reset lubench_solver)
  target_link_libraries(${objects} PUBLIC lubench_target)
endforeach()

# lubench_image(NAME sources...): a bare-metal image NAME.elf at 0x8000 with
# a map file and a disassembly listing beside it.
function(lubench_image name)
  add_executable(${name} ${ARGN}
    $<TARGET_OBJECTS:lubench_reset> $<TARGET_OBJECTS:lubench_system> $<TARGET_OBJECTS:lubench_bringup>)
  target_link_libraries(${name} PRIVATE lubench_target)
  target_link_options(${name} PRIVATE -Wl,-T,${LUBENCH_LINK_SCRIPT})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${LUBENCH_LINK_SCRIPT})
  lubench_outputs(${name} ${CMAKE_BINARY_DIR})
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

# The memory profiler's test image, with the MMU and the data cache on and
# without them.
lubench_add_firmware(lubench_memprof_probe ${PROJECT_SOURCE_DIR}/tests/image/memprof_probe.cpp)
lubench_add_firmware(lubench_memprof_probe_no_mmu NO_MMU ${PROJECT_SOURCE_DIR}/tests/image/memprof_probe.cpp)
