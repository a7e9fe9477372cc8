// Resource and control ids of tgsms.exe, shared by the resource script and
// the window code.
#pragma once

#define IDI_TGSMS 1
#define IDM_MAIN 1
#define IDA_MAIN 1
#define IDD_SETUP 1
#define IDD_EDIT 2
#define IDD_ABOUT 3

// Bitmaps: toolbar images, the two banners, the five list images.
#define IDB_TB_NEW 1
#define IDB_BANNER_RECEIVED 2
#define IDB_TB_EDIT 3
#define IDB_TB_RECEIVED 4
#define IDB_TB_SENT 5
#define IDB_TB_DELETE 6
#define IDB_ENV_PLAIN 7
#define IDB_ENV_QUEUED 8
#define IDB_ENV_SENDING 9
#define IDB_ENV_FAILED 10
#define IDB_ENV_NEW 11
#define IDB_BANNER_SENT 12

// Menu 1 commands.
#define CMD_LOAD 100
#define CMD_SAVE 101
#define CMD_EXPORT 51682
#define CMD_QUIT 103
#define CMD_NEW 111
#define CMD_EDIT 112
#define CMD_DELETE 113
#define CMD_DELETE_ALL 114
#define CMD_SHOW_SENT 120
#define CMD_SHOW_RECEIVED 121
#define CMD_SETTINGS 130
#define CMD_HELP 140
#define CMD_ABOUT 141

// Settings dialog controls.
#define IDC_ADDRESS 101
#define IDC_PORT 102
#define IDC_NETWORK 103
#define IDC_DIRECT 104
#define IDC_NONE 105
#define IDC_COM 106

// Edit dialog controls.
#define IDC_NUMBER 100
#define IDC_TEXT 101
#define IDC_USED 103
#define IDC_LEFT 104

// Child windows of the main window.
#define IDC_STATUS 1
#define IDC_TOOLBAR 2
#define IDC_LIST 3
#define IDC_BANNER 4
