# String class, intrusive list and code page 1250. The string resources the tests read come
# from a registered table natively and from a real string table under Wine.
set(TG_UTIL_TEST_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mqo_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/mstr_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/cp1250_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/numbers_test.cpp)
if(WIN32)
  enable_language(RC)
  list(APPEND TG_UTIL_TEST_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/win32/test_strings.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/win32/test_strings.rc)
else()
  list(APPEND TG_UTIL_TEST_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/posix/test_strings.cpp)
endif()
tg_add_test(test_util SOURCES ${TG_UTIL_TEST_SOURCES} LIBS tg_util tg_platform GTest::gtest_main)
