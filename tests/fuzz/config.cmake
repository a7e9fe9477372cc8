# libFuzzer targets for the configuration core (fuzz preset, clang).
add_executable(fuzz_tran_reply ${CMAKE_CURRENT_LIST_DIR}/fuzz_tran_reply.cpp)
target_link_libraries(fuzz_tran_reply PRIVATE tg_config)
target_link_options(fuzz_tran_reply PRIVATE -fsanitize=fuzzer)
add_executable(fuzz_cfgtext ${CMAKE_CURRENT_LIST_DIR}/fuzz_cfgtext.cpp)
target_link_libraries(fuzz_cfgtext PRIVATE tg_config)
target_link_options(fuzz_cfgtext PRIVATE -fsanitize=fuzzer)
