# The service manager's notify protocol (a socket of the test's own natively;
# nothing to tell on Win32).
tg_add_test(test_platform_notify
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/${TG_PLATFORM}/notify_test.cpp
  LIBS tg_notify GTest::gtest_main
  LABELS platform)
