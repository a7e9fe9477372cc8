# Centre settings file, texts and code page 1250, log lines; the native daemon and client as processes.
tg_add_test(centre_daemon_units_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/daemon_settings_test.cpp ${CMAKE_CURRENT_LIST_DIR}/daemon_texts_test.cpp
  LIBS tg_centre
  LABELS centre)
