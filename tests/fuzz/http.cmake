# libFuzzer target for the web administrator's request parsing (fuzz preset, clang).
if(TARGET tg_smsadmin_front)
  add_executable(fuzz_http_request ${CMAKE_CURRENT_LIST_DIR}/fuzz_http_request.cpp)
  target_link_libraries(fuzz_http_request PRIVATE tg_smsadmin_front)
  target_link_options(fuzz_http_request PRIVATE -fsanitize=fuzzer)
endif()
