# tgserver under a service manager: the notify protocol on a socket of the test.
if(NOT WIN32)
  tg_add_test(centre_daemon_notify_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/posix/daemon_notify_test.cpp
    LIBS tg_centre GTest::gtest_main
    LABELS centre e2e
    TIMEOUT 120)
  add_dependencies(centre_daemon_notify_test tgserver tg500sim)
endif()
