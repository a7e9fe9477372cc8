# The centre's SMS archive file: records, indexes, removal under injected faults, threads.
tg_add_test(centre_archive_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_test.cpp ${CMAKE_CURRENT_LIST_DIR}/archive_threads_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/archive_crash_test.cpp
  LIBS tg_centre GTest::gtest_main
  LABELS centre
  TIMEOUT 240)

# kill -9 at random instants during removals: a forked child is the victim.
if(NOT WIN32)
  tg_add_test(centre_archive_kill_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/posix/archive_kill_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/posix/archive_full_disk_test.cpp
    LIBS tg_centre GTest::gtest_main
    LABELS centre
    TIMEOUT 300)
endif()
