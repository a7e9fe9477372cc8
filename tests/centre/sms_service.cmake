# The centre form of the SMS service and the send state machine of both forms:
# pass by pass through a fake connection,
# then end to end on the simulated gateway with the real clock.
tg_add_test(centre_sms_service_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sms_service_centre_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sms_service_forms_test.cpp
  LIBS tg_centre GTest::gtest_main
  LABELS centre)

tg_add_test(centre_sms_service_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sms_service_e2e_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/serial/${TG_PLATFORM}/sim_link.cpp
  LIBS tg_centre GTest::gtest_main
  LABELS centre e2e
  ENVIRONMENT TG_WANT_SIM=1
  TIMEOUT 300)
# The Windows tree runs the native tree's simulator.
if(NOT WIN32)
  add_dependencies(centre_sms_service_e2e_test tg500sim)
endif()

# The gateway line going away and coming back on a pty: native only.
if(NOT WIN32)
  tg_add_test(centre_line_recovery_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/posix/line_recovery_test.cpp
    LIBS tg_centre GTest::gtest_main
    LABELS centre e2e
    TIMEOUT 120)
endif()
