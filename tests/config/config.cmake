# Configuration record and file, field table, the transfer through a fake port.
tg_add_test(config_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cfgrec_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tran_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/cfgtext_test.cpp
  LIBS tg_config GTest::gtest_main
  LABELS config)

# The transfer on the simulated gateway with the real clock, in both trees.
tg_add_test(config_tran_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tran_e2e_test.cpp ${CMAKE_SOURCE_DIR}/tests/serial/${TG_PLATFORM}/sim_link.cpp
  LIBS tg_config GTest::gtest_main
  LABELS config e2e
  ENVIRONMENT TG_WANT_SIM=1
  TIMEOUT 300)
if(NOT WIN32)
  add_dependencies(config_tran_e2e_test tg500sim)
endif()

# tgcfg as a process, with the simulator on a pty: native only.
if(NOT WIN32)
  tg_add_test(config_tgcfg_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tgcfg_process_test.cpp
    LIBS tg_config GTest::gtest_main
    LABELS config e2e
    TIMEOUT 240)
  add_dependencies(config_tgcfg_test tgcfg tg500sim)
endif()
