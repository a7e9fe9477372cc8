# The administrator's window code. The display rules are portable and run in
# every tree; the windows and the program run in the Windows tree under Wine.
tg_add_test(smsadmin_view_test
  SOURCES ${CMAKE_SOURCE_DIR}/smsadmin/win/display.cpp ${CMAKE_CURRENT_LIST_DIR}/win/view_test.cpp
  LIBS tg_util GTest::gtest_main
  LABELS smsadmin)

if(WIN32)
  set(TG_SMS_WIN_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/win)
  set(TG_SMS_WIN_SUPPORT ${TG_SMS_WIN_TEST_DIR}/sms_win_support.cpp)

  # Drives a running tgsms.exe from outside (the demo, the whole-program test).
  add_executable(smsadmin_win_driver ${TG_SMS_WIN_TEST_DIR}/driver.cpp ${TG_PROGRAM_DRIVER})

  # The whole program: tools/with-sim puts tg500sim on a COM port of the
  # prefix; tgsms.exe runs on it directly, the driver closes its window.
  # Both links: directly on the port, and through the native centre daemon.
  # Alone: the driver finds the program by its window class.
  if(NOT TG_NATIVE_BIN)
    message(FATAL_ERROR "TG_NATIVE_BIN: the native build tree, whose tg500sim, tgserver and tgsms the Windows tests run")
  endif()
  foreach(mode direct network)
    add_test(NAME smsadmin_win_program_${mode}_e2e
      COMMAND ${CMAKE_SOURCE_DIR}/tools/with-sim /bin/bash
        ${TG_SMS_WIN_TEST_DIR}/program_e2e.sh ${mode} ${CMAKE_BINARY_DIR} $<TARGET_FILE:tgsms>
        $<TARGET_FILE:smsadmin_win_driver> ${TG_NATIVE_BIN})
    set_tests_properties(smsadmin_win_program_${mode}_e2e PROPERTIES
      TIMEOUT 240 LABELS "smsadmin;win;e2e" RUN_SERIAL TRUE
      ENVIRONMENT "TG_WINE_BUILD=${CMAKE_BINARY_DIR};TG_NATIVE_BIN=${TG_NATIVE_BIN}")
  endforeach()

  # Dialogs and the banner from the real resources; no store behind them.
  tg_add_window_test(smsadmin_win_dialog_test
    SOURCES ${TG_SMS_WIN_SUPPORT} ${TG_SMS_WIN_TEST_DIR}/editdlg_test.cpp
    LIBS tg_smsadmin_res tg_smsadmin_win
    LABELS smsadmin win
    SERIAL)

  tg_add_window_test(smsadmin_win_main_test
    SOURCES ${TG_SMS_WIN_SUPPORT} ${TG_SMS_WIN_TEST_DIR}/mainwnd_test.cpp
      ${TG_SMS_WIN_TEST_DIR}/setupdlg_test.cpp ${TG_SMS_WIN_TEST_DIR}/files_test.cpp
      ${TG_SMS_WIN_TEST_DIR}/app_fixture.cpp
    LIBS tg_smsadmin_res tg_smsadmin_win
    LABELS smsadmin win
    SERIAL)

  # The same with the simulator on a COM port of the prefix, both links.
  tg_add_window_test(smsadmin_win_sim_test
    SOURCES ${TG_SMS_WIN_SUPPORT} ${TG_SMS_WIN_TEST_DIR}/app_fixture.cpp
      ${TG_SMS_WIN_TEST_DIR}/sim_test.cpp ${CMAKE_SOURCE_DIR}/tests/serial/win32/sim_link.cpp
    LIBS tg_smsadmin_res tg_smsadmin_win tg_centre
    LABELS smsadmin win
    ENVIRONMENT TG_WANT_SIM=1
    TIMEOUT 180
    SERIAL)
endif()
