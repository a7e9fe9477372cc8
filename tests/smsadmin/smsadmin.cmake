# SMS administrator core: store, window, sender and receiver through fake links,
# settings file and text files.
tg_add_test(smsadmin_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_test.cpp ${CMAKE_CURRENT_LIST_DIR}/transfer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
  LIBS tg_smsadmin GTest::gtest_main
  LABELS smsadmin)
