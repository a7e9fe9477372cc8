# tgsms run under a service manager: the notify protocol on a socket of the test.
if(NOT WIN32 AND TARGET tgsms AND TARGET tgserver AND TARGET tg500sim)
  tg_add_test(smsadmin_run_notify_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/posix/run_notify_test.cpp
    LIBS tg_centre tg_smsadmin GTest::gtest_main
    LABELS smsadmin e2e
    TIMEOUT 120)
  add_dependencies(smsadmin_run_notify_test tgsms tgserver tg500sim)
endif()
