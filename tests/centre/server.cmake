# The centre server and its client connections: request handling without
# sockets, the server on loopback TCP with the archive and the SMS service on a
# fake gateway link, the network client against it, and hostile clients.
tg_add_test(centre_request_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_request_test.cpp
  LIBS tg_centre GTest::gtest_main
  LABELS centre)
tg_add_test(centre_server_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_test.cpp ${CMAKE_CURRENT_LIST_DIR}/server_tgnet_test.cpp
  LIBS tg_centre GTest::gtest_main
  LABELS centre
  TIMEOUT 240)
# 500 concurrent hostile clients. Under the sanitizers resident memory says
# nothing (shadow memory, quarantine), so only the plain builds check it.
tg_add_test(centre_server_load_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_load_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/${TG_PLATFORM}/resident_memory.cpp
  LIBS tg_centre GTest::gtest_main
  LABELS centre load
  TIMEOUT 240)
if(TG_SANITIZE)
  target_compile_definitions(centre_server_load_test PRIVATE TG_LOAD_CHECK_MEMORY=0)
endif()
if(WIN32)
  target_link_libraries(centre_server_load_test PRIVATE psapi)
endif()
# End to end on the simulated gateway with the real clock.
tg_add_test(centre_server_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_e2e_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/serial/${TG_PLATFORM}/sim_link.cpp
  LIBS tg_centre GTest::gtest_main
  LABELS centre e2e
  ENVIRONMENT TG_WANT_SIM=1
  TIMEOUT 240)
# The Windows tree runs the native tree's simulator.
if(NOT WIN32)
  add_dependencies(centre_server_e2e_test tg500sim)
endif()
