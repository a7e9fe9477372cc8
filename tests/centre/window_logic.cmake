# What the centre's windows compute (settings dialog fields, log window), as
# portable code: natively and under Wine.
tg_add_test(centre_window_logic_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_logic_test.cpp
  LIBS tg_centre GTest::gtest_main
  LABELS centre)
