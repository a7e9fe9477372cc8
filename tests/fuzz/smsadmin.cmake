# libFuzzer targets for the administrator's store files and settings file (fuzz preset, clang).
add_executable(fuzz_store ${CMAKE_CURRENT_LIST_DIR}/fuzz_store.cpp)
target_link_libraries(fuzz_store PRIVATE tg_smsadmin)
target_link_options(fuzz_store PRIVATE -fsanitize=fuzzer)

add_executable(fuzz_sms_settings ${CMAKE_CURRENT_LIST_DIR}/fuzz_sms_settings.cpp)
target_link_libraries(fuzz_sms_settings PRIVATE tg_smsadmin)
target_link_options(fuzz_sms_settings PRIVATE -fsanitize=fuzzer)
