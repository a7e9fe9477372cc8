# tg_add_test(NAME SOURCES src... LIBS lib... [LABELS l...] [TIMEOUT s]
#             [ENVIRONMENT VAR=value...] [SERIAL])
# SERIAL: the cases run with no other test beside them. Tests that answer
# dialogs through activation hooks need the display to themselves: another
# test's window taking the focus re-activates their dialogs at random.
# One GoogleTest executable; its cases are discovered when ctest runs (so the
# Windows tree never starts Wine at build time). ENVIRONMENT is set for every
# case (the Wine harness reads TG_WANT_COM / TG_WANT_SIM from it).
function(tg_add_test name)
  cmake_parse_arguments(T "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tg_testsupport GTest::gtest GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} RUN_SERIAL ${T_SERIAL})
  # Labels and environment are lists, which the discovery script would split
  # into separate property arguments; they are set by a script of our own that
  # ctest runs after discovery, on every case it found.
  if(T_LABELS OR T_ENVIRONMENT)
    set(props "")
    if(T_LABELS)
      string(APPEND props " LABELS [==[${T_LABELS}]==]")
    endif()
    if(T_ENVIRONMENT)
      string(APPEND props " ENVIRONMENT [==[${T_ENVIRONMENT}]==]")
    endif()
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(WRITE "${script}"
      "foreach(t IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${t}\" PROPERTIES${props})\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()

# tg_library(NAME SOURCES... DEPS dep...): a folder's static library. A folder
# whose sources are gone stops the configure instead of linking nothing.
function(tg_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT L_SOURCES)
    message(FATAL_ERROR "${name}: no sources in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_library(${name} STATIC ${L_SOURCES})
  target_link_libraries(${name} PUBLIC ${L_DEPS})
endfunction()

# tg_add_window_test(NAME SOURCES src... ...as tg_add_test): a Wine
# in-process window test of a program. It takes the shared test main (the
# framework loads its resources from the test executable, which links them)
# and runs SERIAL: it answers dialogs through activation hooks.
function(tg_add_window_test name)
  cmake_parse_arguments(W "SERIAL" "" "SOURCES" ${ARGN})
  tg_add_test(${name}
    SOURCES ${CMAKE_SOURCE_DIR}/tests/support/win32/main/window_test_main.cpp ${W_SOURCES}
    ${W_UNPARSED_ARGUMENTS} SERIAL)
endfunction()
