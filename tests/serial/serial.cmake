# Frame codec, transport, dispatcher and SMS service (administrator form).
tg_add_test(test_serial
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tgcom_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sms_admin_test.cpp
  LIBS tg_serial GTest::gtest_main
  LABELS serial)

# The transport on a real line: a pseudo-terminal natively, a linked COM pair
# from the harness under Wine.
tg_add_test(test_serial_port
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/comtp_port_test.cpp ${CMAKE_CURRENT_LIST_DIR}/${TG_PLATFORM}/port_peer.cpp
  LIBS tg_serial GTest::gtest_main
  LABELS serial
  ENVIRONMENT TG_WANT_COM=2
  TIMEOUT 180)

# End to end on the simulated gateway with the real clock.
tg_add_test(test_serial_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sms_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/${TG_PLATFORM}/sim_link.cpp
  LIBS tg_serial GTest::gtest_main
  LABELS serial e2e
  ENVIRONMENT TG_WANT_SIM=1
  TIMEOUT 240)
# The Windows tree runs the native tree's simulator.
if(NOT WIN32)
  add_dependencies(test_serial_e2e tg500sim)
endif()
