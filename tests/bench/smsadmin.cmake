# Administrator store deletes, window fills and the direct transfer, each
# against a baseline measured in the same run (a timed main).
if(NOT WIN32)
  add_executable(bench_smsadmin ${CMAKE_CURRENT_LIST_DIR}/bench_smsadmin.cpp)
  target_link_libraries(bench_smsadmin PRIVATE tg_smsadmin tg_testsupport tg_platform)
  target_compile_definitions(bench_smsadmin PRIVATE TG_TGSMS_PATH="$<TARGET_FILE:tgsms>")
  add_dependencies(bench_smsadmin tgsms)
  # The simulator comes from this tree when built, else from TG_SIM_BIN or the
  # native tree (see SimProcess).
endif()
