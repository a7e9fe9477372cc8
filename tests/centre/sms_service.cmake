# The centre form of the SMS service: pass by pass through a fake connection.
tg_add_test(centre_sms_service_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sms_service_centre_test.cpp
  LIBS tg_centre
  LABELS centre)
