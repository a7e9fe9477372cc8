# Platform layer: files, locks, events, threads, sockets, message queue, system.
tg_add_test(test_platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sync_thread_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/socket_test.cpp ${CMAKE_CURRENT_LIST_DIR}/message_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/system_test.cpp ${CMAKE_CURRENT_LIST_DIR}/png_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/${TG_PLATFORM}/system_cases.cpp
          ${CMAKE_CURRENT_LIST_DIR}/${TG_PLATFORM}/platform_extra_test.cpp
  LIBS tg_platform GTest::gtest_main
  LABELS platform)

# The serial port on a real line: a pseudo-terminal natively, the linked COM
# pair of the Wine harness in the Windows tree.
tg_add_test(test_platform_serial
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/${TG_PLATFORM}/serial_line.cpp
          ${CMAKE_CURRENT_LIST_DIR}/${TG_PLATFORM}/serial_platform_test.cpp
  LIBS tg_platform GTest::gtest_main
  LABELS platform serial
  ENVIRONMENT TG_WANT_COM=2
  TIMEOUT 180)

if(WIN32)
  # Screenshots capture the screen through GDI.
  target_link_libraries(tg_testsupport PUBLIC gdi32)
endif()
