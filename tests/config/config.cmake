# Configuration record and file, field table, the transfer through a fake port.
tg_add_test(config_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cfgrec_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tran_test.cpp
  LIBS tg_config GTest::gtest_main
  LABELS config)
