# The firmware's units, shared by the target image and the host tests.
set(S ${PROJECT_SOURCE_DIR})

# The data set and the portable solver (the host's myLUsolver and the
# reference the tests compare against).
set(LUBENCH_SOLVER_SOURCES
  ${S}/benchmark/dataset.cpp
  ${S}/benchmark/reference_loops.cpp
  ${S}/benchmark/lu_solver.cpp)

# Drivers: every register access goes through drivers/mmio.h.
set(LUBENCH_DRIVER_SOURCES
  ${S}/drivers/gpio.cpp
  ${S}/drivers/timer.cpp
  ${S}/drivers/delay.cpp
  ${S}/drivers/serial.cpp
  ${S}/drivers/spi0.cpp
  ${S}/drivers/i2c1.cpp)

# The target's solver: the same data set; the solve is the ARM1176 kernel,
# which gives the portable solver's bits.
set(LUBENCH_TARGET_SOLVER_SOURCES
  ${S}/benchmark/dataset.cpp
  ${S}/benchmark/lu_solver_arm.S)

# Reset entry of the benchmark's images.
set(LUBENCH_RESET_SOURCES ${S}/startup/reset.S)

# Processor control, clearing of the zero-initialised data.
set(LUBENCH_STARTUP_SOURCES
  ${S}/startup/start.S
  ${S}/startup/clearbss.cpp)

# The fatal path of firmware images: the emergency output over UART0, the
# frame of FAULT and PANIC lines, the end of an emulator run and the halt.
# The bottom of drivers/: the other drivers, startup/ and runtime/ call it,
# and it calls none of them; integer instructions only. With the call chain
# after a line: its unwinder, pure, which the host tests build too, and its
# report.
set(LUBENCH_CALL_CHAIN_SOURCES ${S}/drivers/call_chain.cpp)
set(LUBENCH_FATAL_SOURCES
  ${S}/drivers/report_line.cpp
  ${S}/drivers/fatal.cpp
  ${S}/drivers/call_chain_report.cpp
  ${LUBENCH_CALL_CHAIN_SOURCES})

# The flat map of firmware images and the meaning of its aborts: pure, so
# the host tests build it too.
set(LUBENCH_MEMORY_MAP_SOURCES ${S}/startup/memory_map.cpp)

# Reset entry of firmware images built with lubench_add_firmware: vectors,
# the report of an exception, the hooks of the constructor tables, the MMU.
set(LUBENCH_FIRMWARE_START_SOURCES
  ${LUBENCH_FATAL_SOURCES}
  ${S}/startup/firmware_start.S
  ${S}/startup/firmware_init.cpp
  ${S}/startup/faults.cpp
  ${S}/startup/init_fini.cpp
  ${S}/startup/mmu.cpp
  ${S}/startup/mmu.S
  ${LUBENCH_MEMORY_MAP_SOURCES})

# Linked only by firmware images of one's own, compiled as their sources
# are: the heap that stops a reserve below the stack, the C++ runtime's hooks
# (__dso_handle, getentropy), RunFast and the VFP state for the fault
# report. The fault report's units use integer instructions only.
set(LUBENCH_FIRMWARE_RUNTIME_SOURCES
  ${S}/runtime/heap.cpp
  ${S}/runtime/cxx_runtime.cpp
  ${S}/runtime/unwind_personality.cpp
  ${S}/runtime/posix_calls.cpp
  ${S}/startup/vfp.S
  ${S}/startup/vfp_bounce.cpp)
# The support code that completes VFP bounces: linked only by images of
# lubench_add_firmware's IEEE_SUBNORMALS option (RunFast never bounces);
# integer instructions only.
set(LUBENCH_VFP_SUPPORT_SOURCES ${S}/startup/vfp_support.cpp)
# Interrupts, alarms, time and the console's bytes over the UART's rings: firmware images
# only, compiled as their sources are (ARMv6KZ, the VFP unit on, as handlers
# may use it). The drivers among them are also built for the host tests.
set(LUBENCH_INTERRUPT_DRIVER_SOURCES
  ${S}/drivers/irq.cpp
  ${S}/drivers/alarm.cpp
  ${S}/drivers/serial_irq.cpp
  ${S}/drivers/gpio_irq.cpp)
set(LUBENCH_CONSOLE_SOURCES ${S}/runtime/console_uart.cpp)
# The report of an unattached source: on the host a stand-in throws.
set(LUBENCH_IRQ_REPORT_SOURCES ${S}/drivers/irq_report.cpp)
set(LUBENCH_FIRMWARE_INTERRUPT_SOURCES
  ${LUBENCH_INTERRUPT_DRIVER_SOURCES}
  ${LUBENCH_IRQ_REPORT_SOURCES}
  ${LUBENCH_CONSOLE_SOURCES}
  ${S}/runtime/time.cpp
  ${S}/startup/interrupt_vectors.S)
list(APPEND LUBENCH_FIRMWARE_RUNTIME_SOURCES ${LUBENCH_FIRMWARE_INTERRUPT_SOURCES})
# Of those, integer instructions only: the fault report's units, and the
# clocks, which start (lubench_time_init) before the VFP unit is on.
set(LUBENCH_FIRMWARE_INTEGER_ONLY_SOURCES
  ${S}/runtime/heap.cpp
  ${S}/runtime/time.cpp
  ${LUBENCH_IRQ_REPORT_SOURCES}
  ${S}/startup/vfp_bounce.cpp
  ${S}/startup/vfp_support.cpp)

# Also firmware images only, compiled as the library's own units are (integer
# instructions only): how a run ends and tells the host (exit), panics, new
# and delete, standard input as typed lines, the C streams on UART0, the
# names of uncaught exceptions.
set(LUBENCH_FIRMWARE_SYSTEM_SOURCES
  ${S}/runtime/exit.cpp
  ${S}/runtime/panic.cpp
  ${S}/runtime/panic_entry.S
  ${S}/runtime/new_delete.cpp
  ${S}/runtime/line_input.cpp
  ${S}/runtime/console.cpp
  ${S}/runtime/exception_name.cpp)

# The board as its VideoCore reports it (property mailbox, model, memory,
# clocks, status LED), UART0 divisors and I2C/SPI rates computed from its
# clocks, the random number generator, reboot and the watchdog: linked into firmware images and the
# host tests, never the benchmark.
set(LUBENCH_BOARD_SOURCES
  ${S}/drivers/mailbox.cpp
  ${S}/drivers/board.cpp
  ${S}/drivers/serial_clock.cpp
  ${S}/drivers/bus_clocks.cpp
  ${S}/drivers/rng.cpp
  ${S}/drivers/watchdog.cpp)

# The screen: the VideoCore's framebuffer. A static library of firmware
# images, so that only an image that draws links it.
set(LUBENCH_SCREEN_SOURCES
  ${S}/drivers/framebuffer.cpp)
set(LUBENCH_SCREEN_ASM_SOURCES ${S}/drivers/fill_words.S)
# The text console on the screen, its font (converted at build time from a
# console font of Debian's console-setup-linux) and the switch that mirrors
# the console and the fatal path's lines on it: firmware images only.
set(LUBENCH_TEXT_SOURCES
  ${S}/drivers/screen_console.cpp
  ${S}/runtime/console_screen.cpp)
set(LUBENCH_CONSOLE_FONT /usr/share/consolefonts/Lat15-VGA16.psf.gz)

# Bring-up of firmware images, with the board from the VideoCore.
set(LUBENCH_FIRMWARE_BRINGUP_SOURCES ${S}/startup/firmware_bringup.cpp)

# Board bring-up: also shipped alone as the relocatable object bringup.o.
set(LUBENCH_BRINGUP_SOURCES ${S}/startup/bringup.cpp)

# System calls for newlib.
set(LUBENCH_RUNTIME_SOURCES ${S}/runtime/syscalls.cpp)

# The serial loader's upload frame and answers: pure, so the host tests
# build it too.
set(LUBENCH_LOADER_FRAME_SOURCES ${S}/loader/frame.cpp)
# The stand-ins for the unwind index's personality routines, which the
# loader's link drops with the index.
set(LUBENCH_UNWIND_PERSONALITY_SOURCES ${S}/runtime/unwind_personality.cpp)

# Memory maps: the benchmark's images, and firmware images of one's own.
set(LUBENCH_LINK_SCRIPT ${S}/startup/lubench.ld)
set(LUBENCH_FIRMWARE_LINK_SCRIPT ${S}/startup/firmware.ld)

unset(S)
