# Outside libraries, each named here once. Debian's cpp-httplib is a compiled
# library for Linux, so the rooms that need it (the administrator's HTTP
# front-end) are built by the native trees only: TG_HAVE_HTTP says whether
# this tree has them. nlohmann-json is header-only.
set(TG_HAVE_HTTP OFF)
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TG_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(nlohmann_json 3.10 REQUIRED)
  add_library(tg_ext_httplib INTERFACE)
  target_link_libraries(tg_ext_httplib INTERFACE PkgConfig::TG_HTTPLIB)
  if(TG_SANITIZE STREQUAL "tsan")
    target_sources(tg_ext_httplib INTERFACE ${CMAKE_SOURCE_DIR}/smsadmin/http/tsan_suppressions.cpp)
  endif()
  add_library(tg_ext_json INTERFACE)
  target_link_libraries(tg_ext_json INTERFACE nlohmann_json::nlohmann_json)
  set(TG_HAVE_HTTP ON)
endif()
