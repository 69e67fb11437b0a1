# The solver benchmark image, lubench_bench.elf (make bench): the shipped
# kernel against the plain loops of the algorithm, built with the same flags
# and linked with the same start-up, drivers and system calls as the image.
# tools/bench.py boots it under the instruction clock and reads its table.
lubench_image(lubench_bench
  ${PROJECT_SOURCE_DIR}/benchmark/bench_main.cpp
  ${PROJECT_SOURCE_DIR}/benchmark/reference_loops.cpp
  $<TARGET_OBJECTS:lubench_solver>)

# The cost of an interrupt (make irq-bench): a firmware image of one's own
# kind, as only those have interrupts. tools/irq_bench.py counts its
# instructions from a compare match to the handler and through an entry.
lubench_add_firmware(lubench_irq_bench ${PROJECT_SOURCE_DIR}/benchmark/irq_bench.cpp)

# The shapes image (make bench): the kernel with other shapes of its trailing
# update, each checked bit for bit against the shipped one; the memory
# profiler measures each for the board model.
lubench_image(lubench_shapes
  ${PROJECT_SOURCE_DIR}/benchmark/lu_shapes.cpp
  ${PROJECT_SOURCE_DIR}/benchmark/lu_shape_2x4x2_arm.S
  ${PROJECT_SOURCE_DIR}/benchmark/lu_shape_3x4x1_arm.S
  $<TARGET_OBJECTS:lubench_solver>)
