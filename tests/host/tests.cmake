# Host test programs. Paths are relative to this folder.
set(T ${CMAKE_CURRENT_LIST_DIR})

lubench_host_test(simbus_test ${T}/simbus_test.cpp)
lubench_host_test(lu_solver_test ${T}/lu_solver_test.cpp)
lubench_host_test(gpio_test ${T}/gpio_test.cpp)
lubench_host_test(timer_test ${T}/timer_test.cpp)
lubench_host_test(serial_test ${T}/serial_test.cpp)
lubench_host_test(bad_input_test ${T}/bad_input_test.cpp)
lubench_host_test(spi0_test ${T}/spi0_test.cpp)
lubench_host_test(i2c1_test ${T}/i2c1_test.cpp)
lubench_host_test(spi0_i2c1_fuzz_test ${T}/spi0_i2c1_fuzz_test.cpp)

# The system calls with stand-ins for the link's __bss_end and the stack pointer.
lubench_host_test(syscalls_test ${T}/syscalls_test.cpp ${LUBENCH_RUNTIME_SOURCES})

# Firmware images' line input and the report line's output primitives.
lubench_host_test(firmware_runtime_test ${T}/firmware_runtime_test.cpp
  ${PROJECT_SOURCE_DIR}/runtime/line_input.cpp ${PROJECT_SOURCE_DIR}/drivers/report_line.cpp)
target_link_libraries(firmware_runtime_test PRIVATE lubench_host_interrupts)

# Interrupt dispatch, alarms, UART0 by interrupt and GPIO edge events, on the
# simulated core and register models.
lubench_host_test(interrupts_test ${T}/interrupts_test.cpp)
target_link_libraries(interrupts_test PRIVATE lubench_host_interrupts)

# Bring-up (with a stand-in clearBss) and the trace image's driver calls.
lubench_host_test(image_traces_test ${T}/image_traces_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/sim/clearbss_standin.cpp ${LUBENCH_BRINGUP_SOURCES}
  ${PROJECT_SOURCE_DIR}/tests/image/driver_calls.cpp)

# Firmware images' heap between stand-ins for its bounds, and the fault
# report's words for a VFP bounce.
lubench_host_test(heap_test ${T}/heap_test.cpp ${PROJECT_SOURCE_DIR}/runtime/heap.cpp)
# The names of uncaught exceptions' types in the PANIC line.
lubench_host_test(exception_name_test ${T}/exception_name_test.cpp
  ${PROJECT_SOURCE_DIR}/runtime/exception_name.cpp)
# The call chain after a FAULT or PANIC line, on fabricated images and stacks.
lubench_host_test(call_chain_test ${T}/call_chain_test.cpp ${PROJECT_SOURCE_DIR}/drivers/call_chain.cpp)
lubench_host_test(vfp_bounce_test ${T}/vfp_bounce_test.cpp ${PROJECT_SOURCE_DIR}/startup/vfp_bounce.cpp)
# The support code that completes VFP bounces, over stand-ins of the
# soft-float routines computed by the host.
lubench_host_test(vfp_support_test ${T}/vfp_support_test.cpp ${PROJECT_SOURCE_DIR}/startup/vfp_support.cpp
  ${PROJECT_SOURCE_DIR}/tests/sim/soft_float_standin.cpp)

# The property mailbox, the random number generator, reboot and the watchdog, the board API, rates from the board's clocks, and the
# bring-up of firmware images (with a stand-in clearBss).
lubench_host_test(mailbox_test ${T}/mailbox_test.cpp)
lubench_host_test(rng_test ${T}/rng_test.cpp)
lubench_host_test(watchdog_test ${T}/watchdog_test.cpp)
lubench_host_test(clock_rates_test ${T}/clock_rates_test.cpp)
lubench_host_test(board_test ${T}/board_test.cpp ${PROJECT_SOURCE_DIR}/tests/sim/clearbss_standin.cpp
  ${LUBENCH_FIRMWARE_BRINGUP_SOURCES})

# The framebuffer against the VideoCore model and the simulated core's MMU.
lubench_host_test(framebuffer_test ${T}/framebuffer_test.cpp ${LUBENCH_SCREEN_SOURCES}
  ${PROJECT_SOURCE_DIR}/tests/sim/fill_words.cpp)

# The flat map of firmware images, decoded from its descriptors.
lubench_host_test(memory_map_test ${T}/memory_map_test.cpp ${LUBENCH_MEMORY_MAP_SOURCES})

# The serial loader's upload frame, its checks against the memory and its answers.
lubench_host_test(loader_frame_test ${T}/loader_frame_test.cpp ${LUBENCH_LOADER_FRAME_SOURCES})

unset(T)

# The memory profiler's model of the ARM1176's level 1 data cache.
lubench_host_test(l1_dcache_test ${CMAKE_CURRENT_LIST_DIR}/l1_dcache_test.cpp ${PROJECT_SOURCE_DIR}/tools/memprof/l1_dcache.cpp)
