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

add_test(NAME tools.run_checker
  COMMAND ${Python3_EXECUTABLE} ${E}/tools_test.py checker)
add_test(NAME tools.json_outputs
  COMMAND ${Python3_EXECUTABLE} ${E}/tools_test.py outputs ${B}/lubench.elf ${B}/lubench_bench.elf)
add_test(NAME tools.no_litter
  COMMAND ${Python3_EXECUTABLE} ${E}/tools_test.py litter ${B}/lubench.elf ${B}/lubench_bench.elf)


add_test(NAME build.image_layout
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py image ${B}/lubench.elf ${B}/kernel.img)
add_test(NAME build.bringup_object
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py bringup ${B}/bringup.o)
add_test(NAME build.integer_only_before_fpu
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py integer-only ${B}/lubench.elf)
add_test(NAME build.register_access_inlined
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py register-access ${B}/lubench.elf)

# Firmware projects of a user's kind, each configured and built as an
# outside project on the library (toolchain file, add_subdirectory of this
# tree) in a fresh directory under this build tree; the images then boot.
set(O ${CMAKE_BINARY_DIR}/outside)
foreach(example blink_echo i2c_spi)
  add_test(NAME build.example_${example}
    COMMAND ${Python3_EXECUTABLE} ${E}/outside_build.py ${CMAKE_COMMAND}
      ${PROJECT_SOURCE_DIR}/examples/${example} ${O}/${example} ${example})
  set_tests_properties(build.example_${example} PROPERTIES FIXTURES_SETUP example_${example})
endforeach()
add_test(NAME build.user_images
  COMMAND ${Python3_EXECUTABLE} ${E}/outside_build.py ${CMAKE_COMMAND}
    ${PROJECT_SOURCE_DIR}/tests/firmware ${O}/user_images startup_contract fault_reports
    memory_protection memory_protection_no_mmu fault_reports_no_mmu)
set_tests_properties(build.user_images PROPERTIES FIXTURES_SETUP user_images)

add_test(NAME emulator.example_blink_echo
  COMMAND ${Python3_EXECUTABLE} ${E}/user_firmware_test.py blink-echo ${O}/blink_echo/blink_echo.elf)
set_tests_properties(emulator.example_blink_echo PROPERTIES FIXTURES_REQUIRED example_blink_echo)
add_test(NAME emulator.user_startup
  COMMAND ${Python3_EXECUTABLE} ${E}/user_firmware_test.py startup ${O}/user_images/startup_contract.elf)
add_test(NAME emulator.user_fault_reports
  COMMAND ${Python3_EXECUTABLE} ${E}/user_firmware_test.py faults ${O}/user_images/fault_reports.elf)
add_test(NAME emulator.user_fault_reports_no_mmu
  COMMAND ${Python3_EXECUTABLE} ${E}/user_firmware_test.py faults-no-mmu ${O}/user_images/fault_reports_no_mmu.elf)
add_test(NAME emulator.user_memory_protection
  COMMAND ${Python3_EXECUTABLE} ${E}/user_firmware_test.py memory ${O}/user_images/memory_protection.elf)
add_test(NAME emulator.user_no_mmu
  COMMAND ${Python3_EXECUTABLE} ${E}/user_firmware_test.py no-mmu ${O}/user_images/memory_protection_no_mmu.elf)
set_tests_properties(emulator.user_startup emulator.user_fault_reports emulator.user_fault_reports_no_mmu
  emulator.user_memory_protection emulator.user_no_mmu PROPERTIES FIXTURES_REQUIRED user_images)

# The tests that boot QEMU or write files share a private temporary folder,
# which must be empty again once they have all ended, however they ended.
set(T ${CMAKE_BINARY_DIR}/emu-tmp)
set(uses_tmp emulator.image_report_and_state emulator.processor_checks
  emulator.bringup_accesses_and_state emulator.driver_call_accesses
  emulator.example_blink_echo emulator.user_startup emulator.user_fault_reports
  emulator.user_fault_reports_no_mmu emulator.user_memory_protection emulator.user_no_mmu
  tools.run_checker tools.json_outputs tools.no_litter)
add_test(NAME tools.private_tmp_setup COMMAND ${Python3_EXECUTABLE} ${E}/tools_test.py fresh-folder ${T})
add_test(NAME tools.emulator_tests_leave_no_files
  COMMAND ${Python3_EXECUTABLE} ${E}/tools_test.py empty-folder ${T})
set_tests_properties(tools.private_tmp_setup PROPERTIES FIXTURES_SETUP emu_tmp)
set_tests_properties(tools.emulator_tests_leave_no_files PROPERTIES FIXTURES_CLEANUP emu_tmp)
set_property(TEST ${uses_tmp} APPEND PROPERTY FIXTURES_REQUIRED emu_tmp)
set_property(TEST ${uses_tmp} APPEND PROPERTY ENVIRONMENT TMPDIR=${T})

unset(E)
unset(B)
unset(O)
unset(T)
unset(uses_tmp)
