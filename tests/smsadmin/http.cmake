# The web administrator's front-end: its request parsing, its operations on a
# store through a fake link with real hook commands, and (below) tgsms run
# --http as a process.
if(TG_HAVE_HTTP AND TARGET tg_smsadmin_http)
  tg_add_test(smsadmin_http_unit_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/http/api_request_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/http/front_test.cpp
    LIBS tg_smsadmin_front GTest::gtest_main
    LABELS smsadmin http)
endif()

if(TG_HAVE_HTTP AND TARGET tgsms AND TARGET tgserver AND TARGET tg500sim)
  tg_add_test(smsadmin_http_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/http/http_e2e_test.cpp
    LIBS tg_centre tg_ext_httplib tg_ext_json GTest::gtest_main
    LABELS smsadmin http e2e
    TIMEOUT 240)
  add_dependencies(smsadmin_http_test tgsms tgserver tg500sim)
endif()
