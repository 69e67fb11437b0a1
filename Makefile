# Front for the CMake builds: the firmware in build/, the host tests in build/host.
#   make        build the deliverables into build/
#   make run    boot the image in the emulator, show its serial report, judge it (build/run.json)
#   make test   build everything and run every test
#   make bench  time the solver under the emulator's instruction clock, measure its
#               memory traffic, model a board's time (build/bench.json)
#   make irq-bench  count an interrupt's instructions, compare match to handler (build/irq_bench.json)

BUILD      ?= build
HOST_BUILD ?= $(BUILD)/host
CMAKE_GEN  := -G Ninja

.PHONY: all deps firmware host memprof test run bench irq-bench clean

all: firmware

deps:
	@tools/install-deps.sh

firmware: deps
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake >/dev/null
	@cmake --build $(BUILD)

host: deps
	@cmake -S . -B $(HOST_BUILD) $(CMAKE_GEN) -DLUBENCH_TARGET_BUILD=$(abspath $(BUILD)) >/dev/null
	@cmake --build $(HOST_BUILD)

# The memory profiler alone, a QEMU plugin built with the host compiler.
memprof: deps
	@cmake -S . -B $(HOST_BUILD) $(CMAKE_GEN) -DLUBENCH_TARGET_BUILD=$(abspath $(BUILD)) >/dev/null
	@cmake --build $(HOST_BUILD) --target lubench_memprof

test: firmware host
	@ctest --test-dir $(HOST_BUILD) --output-on-failure -j2

# ICOUNT=1: deterministic timing, the virtual clock counting instructions.
run: firmware
	@python3 tools/run.py $(if $(ICOUNT),--icount) $(BUILD)/lubench.elf

# The solver against the plain loops, under the instruction clock; then the
# shipped image's traffic, measured, and the board model.
bench: firmware memprof
	@LUBENCH_MEMPROF=$(abspath $(HOST_BUILD))/tools/libmemprof.so python3 tools/bench.py $(BUILD)/lubench_bench.elf

# The cost of an interrupt in firmware images, on the instruction clock.
irq-bench: firmware
	@python3 tools/irq_bench.py $(BUILD)/lubench_irq_bench.elf

clean:
	rm -rf $(BUILD)
