# Centre server throughput and idle-client memory against a bare loopback
# server measured in the same run (a timed main).
add_executable(bench_server ${CMAKE_CURRENT_LIST_DIR}/bench_server.cpp
  ${CMAKE_SOURCE_DIR}/tests/centre/${TG_PLATFORM}/resident_memory.cpp)
target_link_libraries(bench_server PRIVATE tg_centre tg_platform)
if(WIN32)
  target_link_libraries(bench_server PRIVATE psapi)
endif()
