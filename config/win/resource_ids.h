// Resource, command and control ids of tg500cfg.exe, shared by the resource
// script and the window code.
#pragma once

#define IDI_CFG 1
#define IDM_CFG 1

// Bitmaps.
#define IDB_TREE_PHONE 1
#define IDB_TREE_CLOCK 2
#define IDB_TREE_CHECK 3
#define IDB_TREE_MESSAGE 4
#define IDB_TOOLBAR 5
#define IDB_TREE_INFO 6
#define IDB_TREE_ALARM 7
#define IDB_TREE_SIM 8
#define IDB_MODIFIED 9
#define IDB_SIM_1 10
#define IDB_SIM_2 11
#define IDB_SIM_BOTH 12
#define IDB_TRANSFER 13
#define IDB_ANTENNA 14

// Dialog templates.
#define IDD_AVAILDIAL 1
#define IDD_DIALPAR 2
#define IDD_TIMEPAR 3
#define IDD_COMMONPAR 4
#define IDD_SMSPAR 5
#define IDD_ABOUT 6
#define IDD_ALARMPAR 7
#define IDD_IDENTPAR 8
#define IDD_DIRECT 9
#define IDD_CONNECT 10
#define IDD_SIMPAR 12

// Menu and toolbar commands.
#define CMD_NEW 51682
#define CMD_OPEN 51683
#define CMD_SAVE 51684
#define CMD_SAVE_AS 51685
#define CMD_WRITE 51686
#define CMD_READ 51687
#define CMD_ONLINE_HELP 51688
#define CMD_CONNECT 51689
#define CMD_EXIT 51690
#define CMD_ABOUT 51691
#define CMD_STOP 51692
#define CMD_SHOW_SIGNAL 51695

// Child windows of the frame.
#define IDC_TOOLBAR 1
#define IDC_STATUS 2

// Page controls: the ids repeat from page to page.
#define IDC_100 100
#define IDC_101 101
#define IDC_102 102
#define IDC_103 103
#define IDC_104 104
#define IDC_105 105
#define IDC_106 106
#define IDC_107 107
#define IDC_108 108
#define IDC_109 109
#define IDC_110 110
#define IDC_111 111
#define IDC_112 112
#define IDC_113 113
