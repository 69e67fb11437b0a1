# The firmware's units, shared by the target image and the host tests.
set(S ${PROJECT_SOURCE_DIR})

# The data set and the portable solver (the host's myLUsolver and the
# reference the tests compare against).
set(LUBENCH_SOLVER_SOURCES
  ${S}/benchmark/dataset.cpp
  ${S}/benchmark/lu_solver.cpp)

# Drivers: every register access goes through drivers/mmio.h.
set(LUBENCH_DRIVER_SOURCES)

unset(S)
