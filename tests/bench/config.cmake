# A whole configuration write and read with the paced simulator against the
# wire time of the same frames (a timed main; native only).
if(NOT WIN32)
  add_executable(bench_config_transfer ${CMAKE_CURRENT_LIST_DIR}/bench_config_transfer.cpp)
  target_link_libraries(bench_config_transfer PRIVATE tg_config tg_testsupport)
  if(TARGET tg500sim)
    add_dependencies(bench_config_transfer tg500sim)
  endif()
endif()
