# Centre server throughput (in-process and the shipped daemon) and idle-client
# memory against a plain POSIX server measured side by side (a timed main).
if(NOT WIN32)
  add_executable(bench_server ${CMAKE_CURRENT_LIST_DIR}/bench_server.cpp
    ${CMAKE_CURRENT_LIST_DIR}/${TG_PLATFORM}/plain_tcp.cpp
    ${CMAKE_SOURCE_DIR}/tests/centre/${TG_PLATFORM}/resident_memory.cpp)
  target_link_libraries(bench_server PRIVATE tg_centre tg_platform)
  target_compile_definitions(bench_server PRIVATE TG_DAEMON_PATH="$<TARGET_FILE:tgserver>")
  add_dependencies(bench_server tgserver)
endif()
