# The command-line usage of ./tg and the demo (no build, no install).
add_test(NAME tg_usage COMMAND /bin/bash ${CMAKE_CURRENT_LIST_DIR}/tg_usage_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(tg_usage PROPERTIES TIMEOUT 60 LABELS tools)
