# libFuzzer target for the centre's settings file reader (fuzz preset, clang).
add_executable(fuzz_settings ${CMAKE_CURRENT_LIST_DIR}/fuzz_settings.cpp)
target_link_libraries(fuzz_settings PRIVATE tg_centre)
target_link_options(fuzz_settings PRIVATE -fsanitize=fuzzer)
