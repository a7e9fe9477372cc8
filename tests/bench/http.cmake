# The web administrator's server against a bare cpp-httplib handler and the
# raw store reads (a timed main).
if(TARGET tg_smsadmin_http)
  add_executable(bench_http ${CMAKE_CURRENT_LIST_DIR}/bench_http.cpp)
  target_link_libraries(bench_http PRIVATE tg_smsadmin_http tg_ext_httplib)
endif()
