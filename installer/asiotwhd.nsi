; Setup program of the ASIO TWHDA driver: the driver and its control panel go into the folder
; where the driver starts the control panel, and the driver registers itself there.
; makensis is given DRIVER, PANEL, VERSION (x.y.z), VERSION_MAJOR, VERSION_MINOR and OUTFILE.
Unicode true
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "ASIO TWHDA Driver"
!define PUBLISHER "Tarnwick"
!define PANEL_NAME "ASIO TWHDA Control Panel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\AsioTwHd"
!define SETTINGS_KEY "Software\AsioTwHd"
!define ICONS "${NSISDIR}\Contrib\Graphics\Icons"
; Fixed: the driver starts the control panel from exactly this folder.
!define INSTALL_FOLDER "$PROGRAMFILES\Tarnwick\Pellion Audio\WDM"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
; .onInit sets it again: /D= on the command line replaces it before any script code runs.
InstallDir "${INSTALL_FOLDER}"
BrandingText "${PUBLISHER}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright ${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"

!define MUI_ICON "${ICONS}\modern-install.ico"
!define MUI_UNICON "${ICONS}\modern-uninstall.ico"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING

!insertmacro MUI_PAGE_WELCOME
; The folder page serves as the confirmation: it shows where everything goes and the space it
; takes, and its Install button starts; the folder itself cannot be changed.
!define MUI_PAGE_HEADER_TEXT "Ready to Install"
!define MUI_PAGE_HEADER_SUBTEXT "Setup is ready to install the ${PRODUCT}."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup will install the ${PRODUCT} and its control panel into the folder below, where the driver starts the control panel from. Click Install to start."
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FixFolderControls
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Vexmoor.EXE"
!define MUI_FINISHPAGE_RUN_TEXT "Open the control panel"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_TEXT_TOP "Choose whether the driver's settings go as well. Keep them for a later installation."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; A continued line loses its leading blanks: an indent goes at the end of the line before.
!define USAGE "Usage: asiotwhd-setup.exe [/S] [/?]$\r$\n\
$\r$\n  \
/S   install silently: no pages and no messages; the exit code tells the result$\r$\n  \
/?   show this help and install nothing$\r$\n\
$\r$\n\
The driver is always installed into <Program Files>\Tarnwick\Pellion Audio\WDM, the folder$\r$\n\
it starts its control panel from; /D= is ignored.$\r$\n\
$\r$\n\
Exit codes: 0 installed (or this help shown), 1 cancelled, 2 failed (nothing is left installed).$\r$\n\
$\r$\n\
The uninstaller (uninstall.exe in that folder) takes /S, and /KEEPSETTINGS to keep the$\r$\n\
driver's settings, which it otherwise removes."

; Writes the text on the stack to the standard output handle Setup was given or, failing
; that, to the console of the program that started it: a GUI program has no console of its own.
Function Tell
    Exch $0
    Push $1
    Push $2
    StrCpy $2 0
    System::Call 'kernel32::GetStdHandle(i -11) p.r1'
    ${If} $1 P= 0
    ${OrIf} $1 P= -1
        StrCpy $1 0
        System::Call 'kernel32::AttachConsole(i -1) i.r2'
        ${If} $2 <> 0
            System::Call 'kernel32::CreateFileW(w "CONOUT$$", i 0x40000000, i 2, p 0, i 3, i 0, p 0) p.r1'
            StrCpy $2 $1
        ${EndIf}
    ${EndIf}
    ${If} $1 P<> 0
    ${AndIf} $1 P<> -1
        FileWrite $1 "$0$\r$\n"
    ${EndIf}
    ; Only the console handle opened here is closed again.
    ${If} $2 P<> 0
    ${AndIf} $2 P<> -1
        System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

!macro Tell TEXT
    Push `${TEXT}`
    Call Tell
!macroend

Function .onInit
    StrCpy $INSTDIR "${INSTALL_FOLDER}"
    SetShellVarContext all
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/?" $1
    ${IfNot} ${Errors}
        !insertmacro Tell "${USAGE}"
        MessageBox MB_OK|MB_ICONINFORMATION "${USAGE}" /SD IDOK
        SetErrorLevel 0
        Quit
    ${EndIf}
FunctionEnd

Function FixFolderControls
    FindWindow $0 "#32770" "" $HWNDPARENT
    GetDlgItem $1 $0 1019
    SendMessage $1 ${EM_SETREADONLY} 1 0
    GetDlgItem $1 $0 1001
    EnableWindow $1 0
FunctionEnd

; What an installation put in place, taken out again: by the uninstaller, and by Setup when
; registration failed (it can stop halfway; an earlier installation's entry would point at
; files that are gone now). Each folder goes only when nothing else is left in it.
!macro RemoveInstallation
    ; A process's current folder cannot be removed, and SetOutPath made it the install folder.
    SetOutPath "$TEMP"
    UnRegDLL "$INSTDIR\asiotwhd.dll"
    Delete "$INSTDIR\asiotwhd.dll"
    Delete "$INSTDIR\Vexmoor.EXE"
    Delete "$INSTDIR\asiotwhd.ico"
    Delete "$INSTDIR\uninstall.exe"
    Delete "$SMPROGRAMS\${PANEL_NAME}.lnk"
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES\Tarnwick\Pellion Audio"
    RMDir "$PROGRAMFILES\Tarnwick"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
!macroend

Section "Install"
    SetOutPath "$INSTDIR"
    File "/oname=asiotwhd.dll" "${DRIVER}"
    File "/oname=Vexmoor.EXE" "${PANEL}"
    File "/oname=asiotwhd.ico" "${ICONS}\modern-install.ico"
    ClearErrors
    RegDLL "$INSTDIR\asiotwhd.dll"
    ${If} ${Errors}
        !insertmacro RemoveInstallation
        !define FAILED "The driver could not be registered. Setup removed what it had copied: nothing is installed."
        !insertmacro Tell "${FAILED}"
        MessageBox MB_OK|MB_ICONSTOP "${FAILED}" /SD IDOK
        SetErrorLevel 2
        Abort "${FAILED}"
    ${EndIf}
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${PANEL_NAME}.lnk" "$INSTDIR\Vexmoor.EXE"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "VersionMajor" ${VERSION_MAJOR}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "VersionMinor" ${VERSION_MINOR}
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\asiotwhd.ico"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ; In KiB, rounded up, of what is in the folder now that everything is written.
    ${GetSize} "$INSTDIR" "/S=0B /G=0" $0 $1 $2
    IntOp $0 $0 + 1023
    IntOp $0 $0 / 1024
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "un.${PRODUCT}" UnDriver
    SectionIn RO
    !insertmacro RemoveInstallation
SectionEnd

Section "un.Remove the settings" UnSettings
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey HKLM "${SETTINGS_KEY}"
SectionEnd

; The settings go unless /KEEPSETTINGS keeps them; the components page offers the same choice.
Function un.onInit
    SetShellVarContext all
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/KEEPSETTINGS" $1
    ${IfNot} ${Errors}
        SectionSetFlags ${UnSettings} 0
    ${EndIf}
FunctionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${UnDriver} "The driver, its control panel and their registration."
    !insertmacro MUI_DESCRIPTION_TEXT ${UnSettings} "The driver's settings (latency and trace flags) for all users and for you."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
