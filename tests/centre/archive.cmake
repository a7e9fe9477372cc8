# The centre's SMS archive file: records, indexes, removal under injected faults, threads.
tg_add_test(centre_archive_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_test.cpp ${CMAKE_CURRENT_LIST_DIR}/archive_threads_test.cpp
  LIBS tg_centre GTest::gtest_main
  LABELS centre
  TIMEOUT 240)
