# SMS administrator core: store, window, sender and receiver through fake links,
# settings file and text files.
tg_add_test(smsadmin_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_test.cpp ${CMAKE_CURRENT_LIST_DIR}/transfer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp ${CMAKE_CURRENT_LIST_DIR}/store_crash_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recipients_test.cpp
  LIBS tg_smsadmin tg_testsupport GTest::gtest_main
  LABELS smsadmin)

# The transfer thread on the simulated gateway with the real clock.
tg_add_test(smsadmin_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfer_e2e_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/serial/${TG_PLATFORM}/sim_link.cpp
  LIBS tg_smsadmin GTest::gtest_main
  LABELS smsadmin e2e
  ENVIRONMENT TG_WANT_SIM=1
  TIMEOUT 240)
if(TARGET tg500sim)
  add_dependencies(smsadmin_e2e_test tg500sim)
endif()

# tgsms as a process, directly on tg500sim and through the native centre.
if(NOT WIN32 AND TARGET tgsms AND TARGET tgserver AND TARGET tgclient AND TARGET tg500sim)
  tg_add_test(smsadmin_console_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_test.cpp
    LIBS tg_centre tg_smsadmin GTest::gtest_main
    LABELS smsadmin e2e
    TIMEOUT 240)
  add_dependencies(smsadmin_console_test tgsms tgserver tgclient tg500sim)
endif()

# Real kill -9 trial on a store on disk (fork, POSIX only).
if(NOT WIN32)
  tg_add_test(smsadmin_kill_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/posix/kill_test.cpp
    LIBS tg_smsadmin GTest::gtest_main
    LABELS smsadmin
    TIMEOUT 240)
  # Deletes on a small file system the test mounts (skipped without the right to).
  tg_add_test(smsadmin_full_disk_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/posix/full_disk_test.cpp
    LIBS tg_smsadmin GTest::gtest_main
    LABELS smsadmin)
endif()
