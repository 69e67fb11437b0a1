# Tests that read the firmware build: the real image under QEMU, the test
# image, and checks of the ELF files.
set(E ${CMAKE_CURRENT_LIST_DIR})
set(B ${LUBENCH_TARGET_BUILD})

add_test(NAME emulator.image_report_and_state
  COMMAND ${Python3_EXECUTABLE} ${E}/image_test.py ${B}/lubench.elf $<TARGET_FILE:solver_reference>)
add_test(NAME emulator.processor_checks
  COMMAND ${Python3_EXECUTABLE} ${E}/checks_image_test.py ${B}/lubench_checks.elf)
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
