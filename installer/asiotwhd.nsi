; Setup program of the ASIO TWHDA driver: the driver and its control panel go into the folder
; where the driver starts the control panel, and the driver registers itself there.
; makensis is given DRIVER, PANEL and OUTFILE on its command line.
Unicode true
Name "ASIO TWHDA Driver"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
; Fixed: the driver starts the control panel from exactly this folder.
InstallDir "$PROGRAMFILES\Tarnwick\Pellion Audio\WDM"
ShowInstDetails show
ShowUninstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\AsioTwHd"

Page instfiles
UninstPage instfiles

Section "Install"
    SetOutPath "$INSTDIR"
    File "/oname=asiotwhd.dll" "${DRIVER}"
    File "/oname=Vexmoor.EXE" "${PANEL}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ClearErrors
    RegDLL "$INSTDIR\asiotwhd.dll"
    IfErrors 0 +3
        SetErrorLevel 2
        Abort "The driver could not be registered."
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "ASIO TWHDA Driver"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tarnwick"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    UnRegDLL "$INSTDIR\asiotwhd.dll"
    Delete "$INSTDIR\asiotwhd.dll"
    Delete "$INSTDIR\Vexmoor.EXE"
    Delete "$INSTDIR\uninstall.exe"
    ; Each folder goes only when nothing else is left in it.
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES\Tarnwick\Pellion Audio"
    RMDir "$PROGRAMFILES\Tarnwick"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
