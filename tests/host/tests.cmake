# Host test programs. Paths are relative to this folder.
set(T ${CMAKE_CURRENT_LIST_DIR})

lubench_host_test(simbus_test ${T}/simbus_test.cpp)
lubench_host_test(lu_solver_test ${T}/lu_solver_test.cpp)

unset(T)
