# libFuzzer target for the frame decoder (fuzz preset, clang).
add_executable(fuzz_frame ${CMAKE_CURRENT_LIST_DIR}/fuzz_frame.cpp)
target_link_libraries(fuzz_frame PRIVATE tg_serial)
target_link_options(fuzz_frame PRIVATE -fsanitize=fuzzer)
