# Frame codec, transport, dispatcher and SMS service (administrator form).
tg_add_test(test_serial
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tgcom_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sms_admin_test.cpp
  LIBS tg_serial
  LABELS serial)
