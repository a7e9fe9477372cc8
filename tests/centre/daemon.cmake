# The portable centre the daemon and the Windows program share (settings
# file, texts and log lines, CentreApp); the native daemon and client as processes.
tg_add_test(centre_daemon_units_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp ${CMAKE_CURRENT_LIST_DIR}/texts_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/centre_app_test.cpp
  LIBS tg_centre GTest::gtest_main
  LABELS centre)

# tgserver with tg500sim on a pty and tgclient over loopback: native programs only.
if(NOT WIN32)
  tg_add_test(centre_daemon_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/daemon_e2e_test.cpp
    LIBS tg_centre GTest::gtest_main
    LABELS centre e2e
    TIMEOUT 240)
  add_dependencies(centre_daemon_e2e_test tgserver tgclient tg500sim)
endif()

# cmake --install puts the programs and the systemd unit in place.
if(NOT WIN32 AND TARGET tgserver AND TARGET tgclient AND TARGET tg500sim)
  add_test(NAME centre_install
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install-check
            -P ${CMAKE_CURRENT_LIST_DIR}/install/check_install.cmake)
  set_tests_properties(centre_install PROPERTIES LABELS centre)
endif()
