# tg_win_resources(NAME RC script.rc TEXTS texts.def RCH name.rch [DEPENDS file...])
# A Windows program's resources as an object library NAME (a static library
# would drop them: they define no symbols). The menu and dialog texts reach
# the script as the header RCH in the binary folder, one "#define" per text
# of texts.def, remade whenever texts.def changes. DEPENDS: further files the
# script reads (generated images, resource ids).
function(tg_win_resources name)
  cmake_parse_arguments(R "" "RC;TEXTS;RCH" "DEPENDS" ${ARGN})
  file(RELATIVE_PATH def_name ${CMAKE_SOURCE_DIR} ${R_TEXTS})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${R_TEXTS})
  file(STRINGS ${R_TEXTS} lines ENCODING UTF-8 REGEX "^TG_(UI|TEXT)\\(")
  set(rc_texts "// Made by cmake/TgWinResources.cmake from ${def_name}.\n")
  foreach(line IN LISTS lines)
    if(line MATCHES "^TG_UI\\(([A-Za-z0-9_]+), *(\".*\")\\)$")
      string(APPEND rc_texts "#define ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
    elseif(line MATCHES "^TG_TEXT\\(([A-Za-z0-9_]+), *[0-9]+, *(\".*\")\\)$")
      string(APPEND rc_texts "#define ${CMAKE_MATCH_1}_TEXT ${CMAKE_MATCH_2}\n")
    else()
      message(FATAL_ERROR "${def_name}: cannot read the line: ${line}")
    endif()
  endforeach()
  set(rch ${CMAKE_CURRENT_BINARY_DIR}/${R_RCH})
  file(CONFIGURE OUTPUT ${rch} CONTENT "${rc_texts}" @ONLY)
  set_source_files_properties(${R_RC} PROPERTIES OBJECT_DEPENDS "${R_DEPENDS};${rch};${R_TEXTS}")
  add_library(${name} OBJECT ${R_RC})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
