# The centre server and its client connections: request handling without
# sockets, the server on loopback TCP with the archive and the SMS service on a
# fake gateway link, the network client against it, and hostile clients.
tg_add_test(centre_request_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_request_test.cpp
  LIBS tg_centre
  LABELS centre)
tg_add_test(centre_server_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_test.cpp ${CMAKE_CURRENT_LIST_DIR}/server_tgnet_test.cpp
  LIBS tg_centre
  LABELS centre
  TIMEOUT 240)
