# Tests that read the firmware build: the real image under QEMU, the test
# image, and checks of the ELF files.
set(E ${CMAKE_CURRENT_LIST_DIR})
set(B ${LUBENCH_TARGET_BUILD})

add_test(NAME emulator.image_report_and_state
  COMMAND ${Python3_EXECUTABLE} ${E}/image_test.py ${B}/lubench.elf $<TARGET_FILE:solver_reference>)
add_test(NAME emulator.processor_checks
  COMMAND ${Python3_EXECUTABLE} ${E}/checks_image_test.py ${B}/lubench_checks.elf)

# The images' register accesses in order against the host tests' expected
# traces, the pull waits as built, the state at main and after bring-up.
add_executable(expected_accesses ${E}/expected_accesses.cpp)
target_link_libraries(expected_accesses PRIVATE lubench_sim)
add_test(NAME emulator.bringup_accesses_and_state
  COMMAND ${Python3_EXECUTABLE} ${E}/register_trace_test.py bringup ${B}/lubench.elf
    $<TARGET_FILE:expected_accesses>)
add_test(NAME emulator.driver_call_accesses
  COMMAND ${Python3_EXECUTABLE} ${E}/register_trace_test.py driver-calls ${B}/lubench_traces.elf
    $<TARGET_FILE:expected_accesses>)

add_test(NAME build.image_layout
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py image ${B}/lubench.elf ${B}/kernel.img)
add_test(NAME build.bringup_object
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py bringup ${B}/bringup.o)
add_test(NAME build.integer_only_before_fpu
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py integer-only ${B}/lubench.elf)
add_test(NAME build.register_access_inlined
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py register-access ${B}/lubench.elf)

unset(E)
unset(B)
