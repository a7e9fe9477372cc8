# tgserver.exe under Wine (Windows tree only): the real windows and dialogs
# from the program's own resources, in process; screenshots; the whole
# program with the simulator and the native tgclient.
if(WIN32)
  set(TG_CENTRE_WIN_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/win)
  set(TG_CENTRE_WIN_SUPPORT ${TG_CENTRE_WIN_TEST_DIR}/centre_win_support.cpp)

  tg_add_window_test(centre_win_test
    SOURCES ${TG_CENTRE_WIN_SUPPORT} ${TG_CENTRE_WIN_TEST_DIR}/startup_test.cpp
      ${TG_CENTRE_WIN_TEST_DIR}/log_test.cpp ${TG_CENTRE_WIN_TEST_DIR}/dialog_test.cpp
    LIBS tg_centre_res tg_centre_win
    LABELS centre win)

  # The same with the simulator on a COM port of the prefix.
  tg_add_window_test(centre_win_sim_test
    SOURCES ${TG_CENTRE_WIN_SUPPORT} ${TG_CENTRE_WIN_TEST_DIR}/sim_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/../serial/win32/sim_link.cpp
    LIBS tg_centre_res tg_centre_win
    LABELS centre win
    ENVIRONMENT TG_WANT_SIM=1
    TIMEOUT 120)

  # Screenshots are taken from the screen: nothing else may draw meanwhile.
  tg_add_window_test(centre_win_pictures_test
    SOURCES ${TG_CENTRE_WIN_SUPPORT} ${TG_CENTRE_WIN_TEST_DIR}/pictures_test.cpp
    LIBS tg_centre_res tg_centre_win
    LABELS centre win pictures)

  # The whole program: tools/with-sim puts tg500sim on a COM port of the
  # prefix; the script runs tgserver.exe through the driver (which reads its
  # window) and the native tgclient against it.
  add_executable(centre_win_driver ${TG_CENTRE_WIN_TEST_DIR}/driver.cpp ${TG_PROGRAM_DRIVER})
  if(NOT TG_NATIVE_BIN)
    message(FATAL_ERROR "TG_NATIVE_BIN: the native build tree, whose tg500sim and tgclient the Windows tests run")
  endif()
  add_test(NAME centre_win_program_e2e
    COMMAND ${CMAKE_SOURCE_DIR}/tools/with-sim /bin/bash
      ${TG_CENTRE_WIN_TEST_DIR}/program_e2e.sh ${CMAKE_BINARY_DIR} ${TG_NATIVE_BIN}
      $<TARGET_FILE:tgserver> $<TARGET_FILE:centre_win_driver>)
  set_tests_properties(centre_win_program_e2e PROPERTIES
    TIMEOUT 240 LABELS "centre;win;e2e"
    ENVIRONMENT "TG_WINE_BUILD=${CMAKE_BINARY_DIR};TG_NATIVE_BIN=${TG_NATIVE_BIN}")
endif()
