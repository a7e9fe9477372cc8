tg_add_test(sim_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gateway_test.cpp ${CMAKE_CURRENT_LIST_DIR}/control_test.cpp
  LIBS tg_sim GTest::gtest_main
  LABELS sim)
tg_add_test(sim_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp
  LIBS tg_sim GTest::gtest_main
  LABELS sim
  TIMEOUT 180)
add_dependencies(sim_process_test tg500sim)
