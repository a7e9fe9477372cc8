; The TG 500 setup program: the three Windows programs for the current user,
; without administrator rights. Built by CMake (target tg500_setup):
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.03.0105 -DVERSION_NUMERIC=1.3.105.0
;     -DOUTFILE=... -DTGSERVER_EXE=... -DTGSMS_EXE=... -DTGSMS_HTML=...
;     -DTG500CFG_EXE=... -DICON=... tg500.nsi
;
; Where things go, all of it per user:
;   programs       %LOCALAPPDATA%\Programs\TG500 (the settings files the
;                  programs keep beside themselves stay writable there)
;   data           Documents\TG500: the working folder of the shortcuts, where
;                  the centre keeps its archive and the administrator its
;                  message stores; the configuration's file dialogs open there
;   Start menu     Programs\TG 500
;   *.TG files     HKCU\Software\Classes, opened by tg500cfg.exe
;   uninstall      HKCU\...\Uninstall\TG500
; The uninstaller removes only what the installer put there: data, settings
; (*.cfg beside the programs, the configuration program's registry value)
; and configuration files stay, and a later install finds them again.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "TG 500"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TG500"
!define CLASSES "Software\Classes"
!define PROGID "TG500.Configuration"
!define DATA_FOLDER "$DOCUMENTS\TG500"
!define MENU_FOLDER "$SMPROGRAMS\TG 500"
; Shortcut names: the programs' own titles (their texts are Czech only).
!define LINK_CENTRE "TG 500 Centrum.lnk"
!define LINK_SMS "SMS Administrátor pro TG 500.lnk"
!define LINK_CFG "TG 500 Konfigurace.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\TG500"
; An upgrade goes where the earlier version is, with its settings files.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

; No copyright line is given: the warning asking for one stays quiet.
!pragma warning disable 9100
VIProductVersion "${VERSION_NUMERIC}"
VIFileVersion "${VERSION_NUMERIC}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} setup"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "$(WELCOME_TEXT)"
!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(UNINSTALL_TEXT)"
; The log of what was done stays on screen until the user goes on.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_UNFINISHPAGE_NOAUTOCLOSE

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_UNPAGE_FINISH

; The first language is the one used where the system's is neither.
!insertmacro MUI_LANGUAGE "Czech"
!insertmacro MUI_LANGUAGE "English"

LangString WELCOME_TEXT ${LANG_CZECH} "Průvodce nainstaluje programy TG 500 Centrum, SMS Administrátor pro TG 500 a TG 500 Konfigurace ${VERSION} pro vás, bez práv správce.$\r$\n$\r$\nZprávy, archiv centra a konfigurační soubory se ukládají do složky Dokumenty\TG500. Instalace novější verze ani odinstalace je nesmaže, stejně jako nastavení programů.$\r$\n$\r$\n$_CLICK"
LangString WELCOME_TEXT ${LANG_ENGLISH} "This wizard installs TG 500 Centrum, SMS Administrátor pro TG 500 and TG 500 Konfigurace ${VERSION} for you, without administrator rights.$\r$\n$\r$\nMessages, the centre's archive and configuration files are kept in the folder Documents\TG500. Neither installing a newer version nor uninstalling removes them, nor the programs' settings.$\r$\n$\r$\n$_CLICK"
LangString UNINSTALL_TEXT ${LANG_CZECH} "Programy TG 500 budou odebrány z následující složky. Zprávy, archiv centra, konfigurační soubory a nastavení programů zůstanou. Odinstalaci spustíte kliknutím na tlačítko Odinstalovat."
LangString UNINSTALL_TEXT ${LANG_ENGLISH} "The TG 500 programs will be removed from the following folder. Messages, the centre's archive, configuration files and the programs' settings stay. Click Uninstall to start."
LangString FILE_TYPE ${LANG_CZECH} "Konfigurace TG 500"
LangString FILE_TYPE ${LANG_ENGLISH} "TG 500 configuration"
LangString RUNNING ${LANG_CZECH} "Program $0 je spuštěn. Ukončete jej a zvolte Opakovat."
LangString RUNNING ${LANG_ENGLISH} "$0 is running. Close it, then choose Retry."

; Stops the (un)installer while one of the programs runs: its files could not
; be replaced or removed. Silent runs end at once (exit code 2).
!macro STOP_WHILE_RUNNING CLASS TITLE
  ${Do}
    FindWindow $1 "${CLASS}"
    ${If} $1 = 0
      ${Break}
    ${EndIf}
    StrCpy $0 "${TITLE}"
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(RUNNING)" /SD IDCANCEL IDCANCEL`
      Abort
    ${EndIf}
  ${Loop}
!macroend

!macro STOP_WHILE_ANY_RUNS
  !insertmacro STOP_WHILE_RUNNING "TGCENTRUM_WINDOW" "TG 500 Centrum"
  !insertmacro STOP_WHILE_RUNNING "TGSMS_WND" "SMS Administrátor pro TG 500"
  !insertmacro STOP_WHILE_RUNNING "TGCFG_WINDOW" "TG 500 Konfigurace"
!macroend

; SHCNE_ASSOCCHANGED: Explorer shows the new icon and program of *.TG files.
!macro TELL_SHELL_ASSOCIATIONS
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

Function .onInit
  SetShellVarContext current
  !insertmacro STOP_WHILE_ANY_RUNS
FunctionEnd

Section "TG 500" SecPrograms
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=tgserver.exe" "${TGSERVER_EXE}"
  File "/oname=tgsms.exe" "${TGSMS_EXE}"
  File "/oname=tgsms.html" "${TGSMS_HTML}"
  File "/oname=tg500cfg.exe" "${TG500CFG_EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; A shortcut's working folder is the output path when it is made.
  CreateDirectory "${DATA_FOLDER}"
  CreateDirectory "${MENU_FOLDER}"
  SetOutPath "${DATA_FOLDER}"
  CreateShortcut "${MENU_FOLDER}\${LINK_CENTRE}" "$INSTDIR\tgserver.exe" "" "$INSTDIR\tgserver.exe" 0
  CreateShortcut "${MENU_FOLDER}\${LINK_SMS}" "$INSTDIR\tgsms.exe" "" "$INSTDIR\tgsms.exe" 0
  CreateShortcut "${MENU_FOLDER}\${LINK_CFG}" "$INSTDIR\tg500cfg.exe" "" "$INSTDIR\tg500cfg.exe" 0
  SetOutPath "$INSTDIR"

  WriteRegStr HKCU "${CLASSES}\.TG" "" "${PROGID}"
  WriteRegStr HKCU "${CLASSES}\.TG\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "$(FILE_TYPE)"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\tg500cfg.exe,0"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\tg500cfg.exe" "%1"'
  !insertmacro TELL_SHELL_ASSOCIATIONS

  ${GetSize} "$INSTDIR" "/M=*.exe /S=0K /G=0" $0 $1 $2
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tg500cfg.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro STOP_WHILE_ANY_RUNS
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\tgserver.exe"
  Delete "$INSTDIR\tgsms.exe"
  Delete "$INSTDIR\tgsms.html"
  Delete "$INSTDIR\tg500cfg.exe"

  Delete "${MENU_FOLDER}\${LINK_CENTRE}"
  Delete "${MENU_FOLDER}\${LINK_SMS}"
  Delete "${MENU_FOLDER}\${LINK_CFG}"
  RMDir "${MENU_FOLDER}"

  ; *.TG goes back to no program only where it is still ours.
  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  DeleteRegValue HKCU "${CLASSES}\.TG\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\.TG\OpenWithProgids"
  ReadRegStr $0 HKCU "${CLASSES}\.TG" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue HKCU "${CLASSES}\.TG" ""
  ${EndIf}
  DeleteRegKey /ifempty HKCU "${CLASSES}\.TG"
  !insertmacro TELL_SHELL_ASSOCIATIONS

  Delete "$INSTDIR\uninstall.exe"
  ; Not recursive: the folder stays while settings files or anything else
  ; not installed lie in it.
  RMDir "$INSTDIR"
  ; Last, so that the entry is there for as long as anything is left to do.
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
