# tg_add_test(NAME SOURCES src... LIBS lib... [LABELS l...] [TIMEOUT s]
#             [ENVIRONMENT VAR=value...])
# One GoogleTest executable; its cases are discovered when ctest runs (so the
# Windows tree never starts Wine at build time). ENVIRONMENT is set for every
# case (the Wine harness reads TG_WANT_COM / TG_WANT_SIM from it).
function(tg_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tg_testsupport GTest::gtest GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # A property value that is a list (two labels, two variables) must keep its
  # separators through the discovery script, or its second item would be
  # taken for the next property's name.
  string(REPLACE ";" "\\;" labels "${T_LABELS}")
  set(env_property "")
  if(T_ENVIRONMENT)
    string(REPLACE ";" "\\;" env_joined "${T_ENVIRONMENT}")
    set(env_property ENVIRONMENT "${env_joined}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}" ${env_property})
endfunction()

# tg_library(NAME SOURCES... DEPS dep...): a folder's static library; an
# interface library while the folder has no sources yet.
function(tg_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS" ${ARGN})
  if(L_SOURCES)
    add_library(${name} STATIC ${L_SOURCES})
    target_link_libraries(${name} PUBLIC ${L_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()
