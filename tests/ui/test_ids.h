// Resource ids of the window framework tests (shared by test.rc and the tests).
#pragma once

#define IDI_TEST 1
#define IDB_TEST 2
#define IDB_TEST2 3
#define IDD_TEST 10
#define IDC_TEST_EDIT 101
#define IDC_TEST_LIST 102

#define IDS_CAPTION 1
#define IDS_LONG200 2
#define IDS_CZECH 3
#define IDS_HELP_OPEN 4
#define IDS_HELP_SAVE 5
#define IDS_TIP_OPEN 6
#define IDS_TIP_SAVE 7
#define IDS_TIP_EXTRA 8
#define IDS_MISSING 99

#define IDM_OPEN 40001
#define IDM_SAVE 40002
#define IDM_EXTRA 40003
#define IDM_UNLISTED 40009
