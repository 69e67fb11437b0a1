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
set_tests_properties(tools.json_outputs PROPERTIES ENVIRONMENT LUBENCH_MEMPROF=$<TARGET_FILE:lubench_memprof>)
add_test(NAME tools.no_litter
  COMMAND ${Python3_EXECUTABLE} ${E}/tools_test.py litter ${B}/lubench.elf ${B}/lubench_bench.elf)
add_test(NAME docs.links_resolve
  COMMAND ${Python3_EXECUTABLE} ${E}/docs_links_test.py ${PROJECT_SOURCE_DIR})


add_test(NAME build.image_layout
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py image ${B}/lubench.elf ${B}/kernel.img)
add_test(NAME build.loader_layout
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py loader ${B}/lubench_loader.elf ${B}/lubench_loader.img)
add_test(NAME build.bringup_object
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py bringup ${B}/bringup.o)
# The benchmark, and a firmware image, whose start-up runs the board's
# bring-up and starts the clocks before it switches the VFP unit on.
add_test(NAME build.integer_only_before_fpu
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py integer-only ${B}/lubench.elf ${B}/lubench_irq_bench.elf)
add_test(NAME build.register_access_inlined
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py register-access ${B}/lubench.elf)

# Firmware projects of a user's kind, each configured and built as an
# outside project on the library (toolchain file, add_subdirectory of this
# tree) in a fresh directory under this build tree; the images then boot.
set(O ${CMAKE_BINARY_DIR}/outside)
foreach(example blink_echo i2c_spi ticks scope)
  add_test(NAME build.example_${example}
    COMMAND ${Python3_EXECUTABLE} ${E}/outside_build.py ${CMAKE_COMMAND}
      ${PROJECT_SOURCE_DIR}/examples/${example} ${O}/${example} ${example})
  set_tests_properties(build.example_${example} PROPERTIES FIXTURES_SETUP example_${example})
endforeach()
add_test(NAME build.user_images
  COMMAND ${Python3_EXECUTABLE} ${E}/outside_build.py ${CMAKE_COMMAND}
    ${PROJECT_SOURCE_DIR}/tests/firmware ${O}/user_images startup_contract fault_reports
    cxx_library teardown heap_reserve cxx_iostream board_report c_library
    memory_protection memory_protection_no_mmu fault_reports_no_mmu
    interrupts_ticks interrupts_alarms interrupts_vfp interrupts_handler_fault interrupts_handler_panic
    interrupts_handler_recursion
    interrupts_unattached interrupts_sleep interrupts_typed interrupts_fiq interrupts_halt_queued
    interrupts_detach_pending interrupts_gpio_groups interrupts_panic_after_handler
    interrupts_queue interrupts_vfp_entry interrupts_attach_in_section interrupts_fiq_sets_alarm
    loaded_hello loaded_digest loaded_reset
    exceptions uncaught_int uncaught_tagged uncaught_through uncaught_first standard_headers printf_formats ieee_subnormals
    vfp_support vfp_support_entry
    ending_reboot ending_spin ending_null_write ending_throw_at ending_echo ending_sleep_2s ending_asleep
    ending_handler_null_write)
set_tests_properties(build.user_images PROPERTIES FIXTURES_SETUP user_images)
# A project in C alone, and one whose global flags are strict and its own.
foreach(project c_only strict_flags)
  add_test(NAME build.${project}_project
    COMMAND ${Python3_EXECUTABLE} ${E}/outside_build.py ${CMAKE_COMMAND}
      ${PROJECT_SOURCE_DIR}/tests/firmware/${project} ${O}/${project} ${project})
  set_tests_properties(build.${project}_project PROPERTIES FIXTURES_SETUP ${project})
endforeach()

# The CMake function as a user meets it: a build directory first configured
# without the toolchain file recovers; the outputs are declared; an edit of
# a memory map relinks; the flags each kind of unit is compiled with.
set(C ${E}/cmake_use_test.py)
add_test(NAME build.trapped_configure_recovers
  COMMAND ${Python3_EXECUTABLE} ${C} trapped ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR}/tests/firmware/c_only
    ${O}/trapped)
set_tests_properties(build.trapped_configure_recovers PROPERTIES FIXTURES_SETUP trapped)
add_test(NAME build.reconfigure_warns_nothing
  COMMAND ${Python3_EXECUTABLE} ${C} reconfigure ${CMAKE_COMMAND} ${O}/reconfigure)
add_test(NAME build.outputs_rebuild_and_clean
  COMMAND ${Python3_EXECUTABLE} ${C} outputs ${CMAKE_COMMAND} ${O}/trapped c_only)
set_tests_properties(build.outputs_rebuild_and_clean PROPERTIES FIXTURES_REQUIRED trapped)
add_test(NAME build.link_scripts_relink
  COMMAND ${Python3_EXECUTABLE} ${C} link-deps ${B} lubench.elf ${PROJECT_SOURCE_DIR}/startup/lubench.ld)
add_test(NAME build.user_link_script_relinks
  COMMAND ${Python3_EXECUTABLE} ${C} link-deps ${O}/user_images startup_contract.elf
    ${PROJECT_SOURCE_DIR}/startup/firmware.ld)
add_test(NAME build.stack_size_checked
  COMMAND ${Python3_EXECUTABLE} ${C} stack-size ${CMAKE_COMMAND} ${O}/stack_size)
add_test(NAME build.example_instructions
  COMMAND ${Python3_EXECUTABLE} ${C} example-docs ${CMAKE_COMMAND} ${O}/docs blink_echo i2c_spi ticks scope)
# Users' units: -O2 -g with no build type, the ARM1176; the library's own
# keep the benchmark's ARMv4T flags whatever the project's global flags.
add_test(NAME build.user_compile_flags
  COMMAND ${Python3_EXECUTABLE} ${C} flags ${O}/user_images/startup_contract.elf
    startup_contract.cpp:-O2,-g,-mcpu=arm1176jzf-s,-mfloat-abi=hard
    bringup.cpp:-O2,-march=armv4t,!-mcpu=arm1176jzf-s)
add_test(NAME build.strict_flags_stay_the_projects
  COMMAND ${Python3_EXECUTABLE} ${C} flags ${O}/strict_flags/strict_flags.elf
    main.cpp:-Os,!-O2,-mcpu=arm1176jzf-s
    bringup.cpp:-O2,-march=armv4t,!-mcpu=arm1176jzf-s,!-Os
    serial.cpp:-O2,-march=armv4t,!-mcpu=arm1176jzf-s,!-Os)
# What only a board shows: stop_l1cache's clean, the MMU's switch-on and the
# mailbox's hand-over in their CP15 order; the VFP bounce registers' fields.
add_test(NAME build.board_only_sequences
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py board-sequences ${B}/lubench.elf
    ${O}/user_images/startup_contract.elf)
# CLREX before every exception return, in a firmware image.
add_test(NAME build.clrex_before_exception_returns
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py exception-returns ${O}/user_images/interrupts_fiq.elf)
# The library's global names: its prefix, the implementation's, or listed in the guide.
add_test(NAME build.library_names
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py library-names ${O}/user_images/lubench/CMakeFiles
    ${PROJECT_SOURCE_DIR}/docs/firmware.md)
# The VFP bounce support code: no VFP instruction in what it runs; its entry's order.
add_test(NAME build.vfp_support_integer_only
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py vfp-support ${O}/user_images/vfp_support.elf
    ${O}/user_images/startup_contract.elf)
# The VFP unit's state kept around handlers, on the path the emulator cannot take.
add_test(NAME build.vfp_state_at_interrupts
  COMMAND ${Python3_EXECUTABLE} ${E}/build_checks.py vfp-at-interrupts ${O}/user_images/interrupts_fiq.elf)
set_tests_properties(build.user_link_script_relinks build.user_compile_flags build.board_only_sequences
  build.clrex_before_exception_returns build.vfp_state_at_interrupts build.library_names
  build.vfp_support_integer_only
  PROPERTIES FIXTURES_REQUIRED user_images)
set_tests_properties(build.strict_flags_stay_the_projects PROPERTIES FIXTURES_REQUIRED strict_flags)

add_test(NAME emulator.example_blink_echo
  COMMAND ${Python3_EXECUTABLE} ${E}/user_firmware_test.py blink-echo ${O}/blink_echo/blink_echo.elf)
set_tests_properties(emulator.example_blink_echo PROPERTIES FIXTURES_REQUIRED example_blink_echo)
add_test(NAME emulator.user_startup
  COMMAND ${Python3_EXECUTABLE} ${E}/user_firmware_test.py startup ${O}/user_images/startup_contract.elf)
add_test(NAME emulator.user_fault_reports
  COMMAND ${Python3_EXECUTABLE} ${E}/user_firmware_test.py faults ${O}/user_images/fault_reports.elf)
set_tests_properties(emulator.user_startup emulator.user_fault_reports PROPERTIES FIXTURES_REQUIRED user_images)
# How runs end: the reports' channel, the firmware tests of that project as
# its ctest runs them, and the same images without semihosting, as on a board.
add_test(NAME emulator.user_report_channel
  COMMAND ${Python3_EXECUTABLE} ${E}/user_firmware_test.py report-channel ${O}/user_images/fault_reports.elf)
# The VFP bounce support code's entry on the undefined-instruction vector,
# bounces made by gdb (the emulator never bounces).
add_test(NAME emulator.vfp_bounce_entry
  COMMAND ${Python3_EXECUTABLE} ${E}/vfp_bounce_test.py ${O}/user_images/vfp_support_entry.elf)
set_tests_properties(emulator.vfp_bounce_entry PROPERTIES FIXTURES_REQUIRED user_images)
add_test(NAME emulator.user_firmware_tests
  COMMAND ${Python3_EXECUTABLE} ${E}/user_firmware_test.py outcomes ${CMAKE_CTEST_COMMAND} ${O}/user_images)
add_test(NAME emulator.user_board_end
  COMMAND ${Python3_EXECUTABLE} ${E}/user_firmware_test.py board-end ${O}/user_images)
add_test(NAME emulator.user_run_target
  COMMAND ${Python3_EXECUTABLE} ${E}/user_firmware_test.py run-target ${CMAKE_COMMAND} ${O}/user_images)
set_tests_properties(emulator.user_report_channel emulator.user_firmware_tests emulator.user_board_end
  emulator.user_run_target PROPERTIES FIXTURES_REQUIRED user_images)

# C++ firmware as C++ programmers write it, and the machine main finds.
set(X ${E}/cxx_firmware_test.py)
add_test(NAME emulator.cxx_library
  COMMAND ${Python3_EXECUTABLE} ${X} library ${O}/user_images/cxx_library.elf)
add_test(NAME emulator.cxx_iostream
  COMMAND ${Python3_EXECUTABLE} ${X} iostream ${O}/user_images/cxx_iostream.elf)
add_test(NAME emulator.cxx_teardown_order
  COMMAND ${Python3_EXECUTABLE} ${X} teardown ${O}/user_images/teardown.elf)
add_test(NAME emulator.heap_spares_the_stack
  COMMAND ${Python3_EXECUTABLE} ${X} heap ${O}/user_images/heap_reserve.elf)
add_test(NAME emulator.user_main_state
  COMMAND ${Python3_EXECUTABLE} ${X} main-state ${O}/user_images/startup_contract.elf)
add_test(NAME build.user_constructor_uses_the_fpu
  COMMAND ${Python3_EXECUTABLE} ${X} fpu-constructor ${O}/user_images/startup_contract.elf)
add_test(NAME emulator.c_library
  COMMAND ${Python3_EXECUTABLE} ${X} c-library ${O}/user_images/c_library.elf
    ${PROJECT_SOURCE_DIR}/tests/firmware/c_library_input.txt)
add_test(NAME emulator.c_only_project
  COMMAND ${Python3_EXECUTABLE} ${X} c-only ${O}/c_only/c_only.elf)
set(cxx_tests emulator.cxx_library emulator.c_library emulator.cxx_iostream emulator.cxx_teardown_order emulator.heap_spares_the_stack
  emulator.user_main_state build.user_constructor_uses_the_fpu)
set_tests_properties(${cxx_tests} PROPERTIES FIXTURES_REQUIRED user_images)
set_tests_properties(emulator.c_only_project PROPERTIES FIXTURES_REQUIRED c_only)
add_test(NAME emulator.user_board_from_videocore
  COMMAND ${Python3_EXECUTABLE} ${E}/user_firmware_test.py board ${O}/user_images/board_report.elf)
set_tests_properties(emulator.user_board_from_videocore PROPERTIES FIXTURES_REQUIRED user_images)
add_test(NAME emulator.user_fault_reports_no_mmu
  COMMAND ${Python3_EXECUTABLE} ${E}/user_firmware_test.py faults-no-mmu ${O}/user_images/fault_reports_no_mmu.elf)
add_test(NAME emulator.user_memory_protection
  COMMAND ${Python3_EXECUTABLE} ${E}/user_firmware_test.py memory ${O}/user_images/memory_protection.elf)
add_test(NAME emulator.user_no_mmu
  COMMAND ${Python3_EXECUTABLE} ${E}/user_firmware_test.py no-mmu ${O}/user_images/memory_protection_no_mmu.elf)
set_tests_properties(emulator.user_fault_reports_no_mmu
  emulator.user_memory_protection emulator.user_no_mmu PROPERTIES FIXTURES_REQUIRED user_images)

# How runs end, as the runner tells them: a reset, a hang with where the
# core is, expected faults, panics and output, two inputs for one image;
# NAME-run after a reset, NAME-run-icount's exact clock.
add_test(NAME emulator.run_endings
  COMMAND ${Python3_EXECUTABLE} ${E}/endings_test.py firmware-tests ${CMAKE_CTEST_COMMAND} ${O}/user_images)
add_test(NAME emulator.run_targets_reset_and_icount
  COMMAND ${Python3_EXECUTABLE} ${E}/endings_test.py run-targets ${CMAKE_COMMAND} ${O}/user_images)
set_tests_properties(emulator.run_endings emulator.run_targets_reset_and_icount
  PROPERTIES FIXTURES_REQUIRED user_images)

# Interrupts, alarms, time and sleep in a user's images.
set(I ${E}/interrupt_test.py)
add_test(NAME emulator.interrupt_firmware_tests
  COMMAND ${Python3_EXECUTABLE} ${I} firmware-tests ${CMAKE_CTEST_COMMAND} ${O}/user_images)
add_test(NAME emulator.alarm_ticks_repeat
  COMMAND ${Python3_EXECUTABLE} ${I} ticks ${O}/user_images/interrupts_ticks.elf)
add_test(NAME emulator.interrupt_handler_reports
  COMMAND ${Python3_EXECUTABLE} ${I} reports ${O}/user_images)
add_test(NAME emulator.interrupt_halt_sleeps
  COMMAND ${Python3_EXECUTABLE} ${I} halt ${O}/user_images)
add_test(NAME emulator.uart0_typed_by_interrupt
  COMMAND ${Python3_EXECUTABLE} ${I} typed ${O}/user_images/interrupts_typed.elf)
add_test(NAME emulator.example_ticks
  COMMAND ${Python3_EXECUTABLE} ${I} ticks-example ${O}/ticks/ticks.elf)
set_tests_properties(emulator.example_ticks PROPERTIES FIXTURES_REQUIRED example_ticks)
set(interrupt_tests emulator.interrupt_firmware_tests emulator.alarm_ticks_repeat
  emulator.interrupt_handler_reports emulator.interrupt_halt_sleeps emulator.uart0_typed_by_interrupt)
set_tests_properties(${interrupt_tests} PROPERTIES FIXTURES_REQUIRED user_images)
list(APPEND interrupt_tests emulator.example_ticks)

# The serial loader and its host tool: refusals on the host before a byte
# is sent; one emulated board through refusals, a reset and a second image;
# a 200 KB image through load.py --emulator (about 25 s: QEMU takes UART0's
# bytes at 8-15 KB/s).
set(L ${E}/loader_test.py)
add_test(NAME tools.load_refusals
  COMMAND ${Python3_EXECUTABLE} ${L} tool ${PROJECT_SOURCE_DIR}/tools/load.py ${O}/user_images/loaded_hello.elf)
add_test(NAME emulator.loader_session
  COMMAND ${Python3_EXECUTABLE} ${L} session ${B}/lubench_loader.elf ${O}/user_images)
add_test(NAME emulator.loader_image_intact
  COMMAND ${Python3_EXECUTABLE} ${L} intact ${PROJECT_SOURCE_DIR}/tools/load.py ${B}/lubench_loader.elf
    ${O}/user_images/loaded_hello.elf ${O}/user_images/loaded_digest.elf)
set_tests_properties(tools.load_refusals emulator.loader_session emulator.loader_image_intact
  PROPERTIES FIXTURES_REQUIRED user_images)

# The screen: images that draw, their screenshots compared pixel by pixel.
add_test(NAME build.screen_images
  COMMAND ${Python3_EXECUTABLE} ${E}/outside_build.py ${CMAKE_COMMAND}
    ${PROJECT_SOURCE_DIR}/tests/firmware/screen ${O}/screen rectangles_16 rectangles_32 refused_sizes
    console_text lubench_console_mirror)
set_tests_properties(build.screen_images PROPERTIES FIXTURES_SETUP screen_images)
set(screen_tests emulator.screen_rectangles emulator.screen_refused_sizes emulator.screen_firmware_test
  emulator.screen_console_text emulator.screen_console_mirror)
add_test(NAME emulator.screen_console_text
  COMMAND ${Python3_EXECUTABLE} ${E}/screen_test.py text ${O}/screen ${LUBENCH_CONSOLE_FONT})
add_test(NAME emulator.screen_console_mirror
  COMMAND ${Python3_EXECUTABLE} ${E}/screen_test.py mirror ${O}/screen ${LUBENCH_CONSOLE_FONT})
add_test(NAME emulator.example_scope
  COMMAND ${Python3_EXECUTABLE} ${E}/screen_test.py scope ${O}/scope/scope.elf ${LUBENCH_CONSOLE_FONT})
# The conversion of console fonts into the console's glyph table.
add_test(NAME tools.font_conversion COMMAND ${Python3_EXECUTABLE} ${E}/font_test.py)
add_test(NAME emulator.screen_rectangles COMMAND ${Python3_EXECUTABLE} ${E}/screen_test.py rectangles ${O}/screen)
add_test(NAME emulator.screen_refused_sizes COMMAND ${Python3_EXECUTABLE} ${E}/screen_test.py refused ${O}/screen)
add_test(NAME emulator.screen_firmware_test
  COMMAND ${Python3_EXECUTABLE} ${E}/screen_test.py ctest ${CMAKE_CTEST_COMMAND} ${O}/screen)
set_tests_properties(${screen_tests} PROPERTIES FIXTURES_REQUIRED screen_images)
set_tests_properties(emulator.example_scope PROPERTIES FIXTURES_REQUIRED example_scope)
list(APPEND screen_tests emulator.example_scope)

# The tests that boot QEMU or write files share a private temporary folder,
# which must be empty again once they have all ended, however they ended.
set(T ${CMAKE_BINARY_DIR}/emu-tmp)
set(uses_tmp emulator.image_report_and_state emulator.processor_checks
  emulator.bringup_accesses_and_state emulator.driver_call_accesses
  emulator.example_blink_echo emulator.user_startup emulator.user_fault_reports
  emulator.cxx_library emulator.c_library emulator.cxx_iostream emulator.cxx_teardown_order emulator.heap_spares_the_stack
  emulator.user_main_state emulator.c_only_project
  emulator.user_report_channel emulator.user_firmware_tests emulator.user_board_end emulator.user_run_target
  emulator.user_board_from_videocore emulator.run_endings emulator.run_targets_reset_and_icount
  emulator.user_fault_reports_no_mmu emulator.user_memory_protection emulator.user_no_mmu
  ${interrupt_tests} ${screen_tests} tools.font_conversion
  tools.load_refusals emulator.loader_session emulator.loader_image_intact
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
unset(C)
unset(X)
unset(I)
unset(interrupt_tests)
unset(cxx_tests)
unset(uses_tmp)

# The memory profiler on an image whose accesses are known exactly.
add_test(NAME emulator.memory_profiler
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/memprof_test.py $<TARGET_FILE:lubench_memprof>
    ${LUBENCH_TARGET_BUILD}/lubench_memprof_probe.elf ${LUBENCH_TARGET_BUILD}/lubench_memprof_probe_no_mmu.elf)
