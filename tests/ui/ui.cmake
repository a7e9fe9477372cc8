# Window and dialog framework, under Wine: real windows, dialogs and common
# controls made from the test resources (test.rc), driven by messages.
enable_language(RC)
find_package(Python3 COMPONENTS Interpreter REQUIRED)

set(TG_UI_TEST_IMAGES ${CMAKE_CURRENT_BINARY_DIR}/ui_test.bmp ${CMAKE_CURRENT_BINARY_DIR}/ui_test.ico)
add_custom_command(
  OUTPUT ${TG_UI_TEST_IMAGES}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/make_images.py ${CMAKE_CURRENT_BINARY_DIR}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_images.py
  COMMENT "Test bitmap and icon for the window framework tests")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/test.rc PROPERTIES
  OBJECT_DEPENDS "${TG_UI_TEST_IMAGES};${CMAKE_CURRENT_LIST_DIR}/test_ids.h")

tg_add_window_test(ui_framework_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_support.cpp
          ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dialog_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/controls_test.cpp ${CMAKE_CURRENT_LIST_DIR}/imagelist_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/frame_tree_test.cpp ${CMAKE_CURRENT_LIST_DIR}/layout_check_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test.rc
  LIBS tg_ui tg_util
  LABELS ui)
# windres looks for the generated bitmap and icon on the include path.
target_include_directories(ui_framework_test PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
