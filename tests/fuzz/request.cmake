# libFuzzer target for a centre connection's request handling (fuzz preset, clang).
add_executable(fuzz_request ${CMAKE_CURRENT_LIST_DIR}/fuzz_request.cpp)
target_link_libraries(fuzz_request PRIVATE tg_centre)
target_link_options(fuzz_request PRIVATE -fsanitize=fuzzer)
