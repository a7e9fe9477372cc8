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

# The page in headless Chromium driven by Selenium (Debian's python3-selenium
# belongs to /usr/bin/python3).
find_program(TG_CHROMIUM chromium PATHS /usr/bin NO_DEFAULT_PATH)
find_program(TG_CHROMEDRIVER chromedriver PATHS /usr/bin NO_DEFAULT_PATH)
if(TG_HAVE_HTTP AND TARGET tgsms AND TARGET tg500sim AND TG_CHROMIUM AND TG_CHROMEDRIVER)
  add_test(NAME smsadmin_http_browser
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/http/browser_test.py
      $<TARGET_FILE:tgsms> $<TARGET_FILE:tg500sim> ${CMAKE_BINARY_DIR}/screenshots)
  set_tests_properties(smsadmin_http_browser PROPERTIES TIMEOUT 180 LABELS "smsadmin;http;browser")
endif()

# A short run of the hostile load (tools/http-hostile; the 60 s run is by
# hand): the legitimate client is always answered.
if(TG_HAVE_HTTP AND TARGET tgsms)
  add_test(NAME smsadmin_http_hostile
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/http-hostile $<TARGET_FILE:tgsms>
      --seconds 5 --clients 500 --check)
  set_tests_properties(smsadmin_http_hostile PROPERTIES TIMEOUT 120 LABELS "smsadmin;http")
endif()
