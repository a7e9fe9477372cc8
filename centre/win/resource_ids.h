// Resource and control ids of tgserver.exe, shared by the resource script and
// the window code.
#pragma once

#define IDI_CENTRE 1
#define IDM_MAIN 1
#define IDD_SETUP 1
#define IDD_INFO 2

// Commands of the main menu.
#define CMD_CLEAR_LOG 51683
#define CMD_QUIT 51684
#define CMD_INFO 51685
#define CMD_START 51686
#define CMD_STOP 51687
#define CMD_SETTINGS 51688

// Settings dialog controls.
#define IDC_COM_PORT 101
#define IDC_TCP_PORT 102
#define IDC_READER 103

// Info dialog value fields.
#define IDC_INFO_PORT 100
#define IDC_INFO_CLIENTS 101

// Log list box, child of the main window.
#define IDC_LOG 1
