# A whole configuration write and read with the paced simulator against the
# wire time of the same frames (a timed main; native only).
if(NOT WIN32)
  add_executable(bench_config_transfer ${CMAKE_CURRENT_LIST_DIR}/bench_config_transfer.cpp)
  target_link_libraries(bench_config_transfer PRIVATE tg_config tg_testsupport)
  # The simulator is this tree's, or TG_SIM_BIN's (see tests/support/posix/sim_process.h).
endif()
