# Socket layer, centre wire messages and the centre client, on real loopback TCP.
tg_add_test(net_wire_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/centre_wire_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ipv4_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host_address_test.cpp
  LIBS tg_net GTest::gtest_main
  LABELS net)
tg_add_test(net_socket_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/msocket_test.cpp ${CMAKE_CURRENT_LIST_DIR}/msocksrv_test.cpp
  LIBS tg_net GTest::gtest_main
  LABELS net)
tg_add_test(net_tgnet_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tgnet_test.cpp ${CMAKE_CURRENT_LIST_DIR}/fake_centre.cpp
  LIBS tg_net GTest::gtest_main
  LABELS net
  TIMEOUT 180)
# The accept loop against the system's limits (descriptors, a vanished peer):
# raw POSIX sockets and resource limits, so native builds only.
if(NOT WIN32)
  tg_add_test(net_socket_limits_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/posix/accept_limit_test.cpp
    LIBS tg_net GTest::gtest_main
    LABELS net)
  # The sanitizer runtimes need descriptors of their own (UBSan checks memory
  # through a pipe): with none left they report errors that are not there.
  if(TG_SANITIZE)
    target_compile_definitions(net_socket_limits_test PRIVATE TG_RUNTIME_NEEDS_DESCRIPTORS=1)
  endif()
endif()
