# The command-line usage of ./tg and the demo (no build, no install).
if(NOT WIN32)
  add_test(NAME tg_usage COMMAND /bin/bash ${CMAKE_CURRENT_LIST_DIR}/tg_usage_test.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(tg_usage PROPERTIES TIMEOUT 60 LABELS tools)
endif()

# The native demo piped through tee on a terminal of its own and stopped by a
# typed Ctrl-C: nothing it started is left (native tree: tg500sim, tgserver).
if(NOT WIN32 AND TARGET tg500sim AND TARGET tgserver)
  add_test(NAME demo_ctrl_c_under_a_pipe
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/demo_ctrl_c_test.py ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(demo_ctrl_c_under_a_pipe PROPERTIES TIMEOUT 60 LABELS tools)
endif()

# The same for the demo's Windows form (tgserver.exe under Wine on an Xvfb of
# its own), also stopped while its Wine session starts: the Windows tree,
# which knows the native tree.
if(WIN32 AND TARGET tgserver AND TG_NATIVE_BIN)
  add_test(NAME demo_windows_ctrl_c_under_a_pipe
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/demo_ctrl_c_test.py ${CMAKE_SOURCE_DIR} ${TG_NATIVE_BIN}
      ${CMAKE_BINARY_DIR})
  set_tests_properties(demo_windows_ctrl_c_under_a_pipe PROPERTIES TIMEOUT 240 LABELS "tools;win"
    RUN_SERIAL TRUE)
endif()
