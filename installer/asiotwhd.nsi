; Setup program of the ASIO TWHDA driver: the driver and its control panel go into the folder
; where the driver starts the control panel, and the driver registers itself there.
; makensis is given DRIVER, PANEL, UNINSTALL (uninstall.exe, which runs the uninstaller written
; here), ICON, SIDE_PICTURE (the welcome and finish pages' 164x314 BMP), VERSION (x.y.z),
; VERSION_MAJOR, VERSION_MINOR, OUTFILE, and the driver's own PANEL_FOLDER (below Program Files),
; PANEL_PROGRAM (the panel's file name) and SETTINGS_KEY.
Unicode true
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "ASIO TWHDA Driver"
!define PUBLISHER "Tarnwick"
!define PANEL_NAME "ASIO TWHDA Control Panel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\AsioTwHd"
; Fixed: the driver starts the control panel from exactly this folder.
!define INSTALL_FOLDER "$PROGRAMFILES\${PANEL_FOLDER}"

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

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE_PICTURE}"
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
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PANEL_PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "Open the control panel"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_TEXT_TOP "The driver's settings are kept for a later installation unless you tick Remove the settings."
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.HideSpaceRequired
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; A continued line loses its leading blanks: an indent goes at the end of the line before.
; "~" breaks a line on the console; a message box is given each paragraph as one line, to wrap
; at its own width.
!define USAGE_TEXT "Usage: asiotwhd-setup.exe [/S] [/?]$\r$\n\
$\r$\n  \
/S   install silently: no pages and no messages; the exit code tells the result$\r$\n  \
/?   show this help and install nothing$\r$\n\
$\r$\n\
The driver is always installed into <Program Files>\${PANEL_FOLDER},~\
the folder it starts its control panel from; /D= is ignored.$\r$\n\
$\r$\n\
Exit codes: 0 installed (or this help shown), 1 cancelled, 2 failed (nothing is~\
left installed) or a switch Setup does not know.$\r$\n\
$\r$\n\
The uninstaller, uninstall.exe in that folder, takes /S, and /REMOVESETTINGS to~\
remove the driver's settings, which it otherwise keeps; uninstall.exe /? tells more."
!searchreplace USAGE "${USAGE_TEXT}" "~" "$\r$\n"
!searchreplace USAGE_BOX "${USAGE_TEXT}" "~" " "

!define UN_USAGE_TEXT "Usage: uninstall.exe [/S] [/REMOVESETTINGS] [/?]$\r$\n\
$\r$\n  \
/S                uninstall silently: no pages and no messages; returns when~\
everything is removed$\r$\n  \
/REMOVESETTINGS   remove the driver's settings too, which are otherwise kept$\r$\n  \
/?                show this help and remove nothing$\r$\n\
$\r$\n\
Exit codes: 0 removed (or this help shown), 1 cancelled, 2 a switch the^\
uninstaller does not know (nothing is removed)."
; "~" breaks an item of the list, "^" a paragraph, on the console.
!searchreplace UN_USAGE_ITEMS "${UN_USAGE_TEXT}" "~" "$\r$\n                    "
!searchreplace UN_USAGE "${UN_USAGE_ITEMS}" "^" "$\r$\n"
!searchreplace UN_USAGE_BOX_ITEMS "${UN_USAGE_TEXT}" "~" " "
!searchreplace UN_USAGE_BOX "${UN_USAGE_BOX_ITEMS}" "^" " "

; Writes the text on the stack to the standard output handle the program was given or, failing
; that, to the console of the program that started it: a GUI program has no console of its own.
!macro TellFunction UN
Function ${UN}Tell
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
!macroend
!insertmacro TellFunction ""
!insertmacro TellFunction "un."

!macro Tell TEXT
    Push `${TEXT}`
    !ifdef __UNINSTALL__
        Call un.Tell
    !else
        Call Tell
    !endif
!macroend

; The first word of the parameters on the stack that is not a switch of the program, or "". The
; switches NSIS reads itself are case-sensitive; Setup's /D= and the uninstaller's _?= take the
; rest of the line.
!macro UnknownSwitchFunction UN REST
Function ${UN}UnknownSwitch
    Exch $0
    Push $1
    Push $2
    ${Do}
        ${Do}
            StrCpy $1 $0 1
            ${IfThen} $1 != " " ${|} ${ExitDo} ${|}
            StrCpy $0 $0 "" 1
        ${Loop}
        StrCpy $1 $0 3
        ${If} $0 == ""
        ${OrIf} $1 S== "${REST}"
            StrCpy $0 ""
            ${ExitDo}
        ${EndIf}
        StrCpy $2 0
        ${Do}
            IntOp $2 $2 + 1
            StrCpy $1 $0 1 $2
            ${IfThen} $1 == " " ${|} ${ExitDo} ${|}
        ${LoopUntil} $1 == ""
        StrCpy $1 $0 $2
        StrCpy $0 $0 "" $2
        ${IfNot} $1 S== "/S"
        ${AndIfNot} $1 S== "/NCRC"
        ${AndIfNot} $1 == "/?"
        !if "${UN}" == "un."
        ${AndIfNot} $1 == "/REMOVESETTINGS"
        ${AndIfNot} $1 == "/KEEPSETTINGS"
        !endif
            StrCpy $0 $1
            ${ExitDo}
        ${EndIf}
    ${Loop}
    Pop $2
    Pop $1
    Exch $0
FunctionEnd
!macroend
!insertmacro UnknownSwitchFunction "" "/D="
!insertmacro UnknownSwitchFunction "un." "_?="

Function .onInit
    StrCpy $INSTDIR "${INSTALL_FOLDER}"
    SetShellVarContext all
    ${GetParameters} $0
    Push $0
    Call UnknownSwitch
    Pop $1
    ${If} $1 != ""
        !insertmacro Tell "asiotwhd-setup.exe: $1 is not a switch of Setup.$\r$\n$\r$\n${USAGE}"
        MessageBox MB_OK|MB_ICONSTOP "$1 is not a switch of Setup.$\r$\n$\r$\n${USAGE_BOX}" /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    ClearErrors
    ${GetOptions} $0 "/?" $1
    ${IfNot} ${Errors}
        !insertmacro Tell "${USAGE}"
        MessageBox MB_OK|MB_ICONINFORMATION "${USAGE_BOX}" /SD IDOK
        SetErrorLevel 0
        Quit
    ${EndIf}
FunctionEnd

; Removing takes no space: the line NSIS shows there would say 0.0 KB are required.
Function un.HideSpaceRequired
    FindWindow $0 "#32770" "" $HWNDPARENT
    GetDlgItem $1 $0 1023
    ShowWindow $1 ${SW_HIDE}
FunctionEnd

Function FixFolderControls
    FindWindow $0 "#32770" "" $HWNDPARENT
    GetDlgItem $1 $0 1019
    SendMessage $1 ${EM_SETREADONLY} 1 0
    GetDlgItem $1 $0 1001
    EnableWindow $1 0
FunctionEnd

; The install folder and each folder above it below Program Files, innermost first, each only
; when empty; FLAGS are RMDir's. Clobbers $0.
!macro RemoveFolders FLAGS
    RMDir ${FLAGS} "$INSTDIR"
    ${GetParent} "${INSTALL_FOLDER}" $0
    ${DoUntil} $0 == "$PROGRAMFILES"
        RMDir ${FLAGS} "$0"
        ${GetParent} "$0" $0
    ${Loop}
!macroend

; What an installation put in place, taken out again: by the uninstaller, and by Setup when
; registration failed (it can stop halfway; an earlier installation's entry would point at
; files that are gone now). Each folder goes only when nothing else is left in it.
!macro RemoveInstallation
    ; A process's current folder cannot be removed, and SetOutPath made it the install folder.
    SetOutPath "$TEMP"
    UnRegDLL "$INSTDIR\asiotwhd.dll"
    Delete "$INSTDIR\asiotwhd.dll"
    Delete "$INSTDIR\${PANEL_PROGRAM}"
    ; Left by version 1.1.0, which installed its icon as a file of its own.
    Delete "$INSTDIR\asiotwhd.ico"
    Delete "$INSTDIR\uninstall.exe"
    Delete "$INSTDIR\uninstall.dat"
    Delete "$SMPROGRAMS\${PANEL_NAME}.lnk"
    !insertmacro RemoveFolders ""
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
!macroend

Section "Install"
    SetOutPath "$INSTDIR"
    File "/oname=asiotwhd.dll" "${DRIVER}"
    File "/oname=${PANEL_PROGRAM}" "${PANEL}"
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
    File "/oname=uninstall.exe" "${UNINSTALL}"
    WriteUninstaller "$INSTDIR\uninstall.dat"
    CreateShortcut "$SMPROGRAMS\${PANEL_NAME}.lnk" "$INSTDIR\${PANEL_PROGRAM}"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "VersionMajor" ${VERSION_MAJOR}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "VersionMinor" ${VERSION_MINOR}
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PANEL_PROGRAM},0"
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
    ; uninstall.exe waits for this copy of the uninstaller: its running file can be moved out of
    ; the way, into this copy's folder, where it goes when it has ended.
    Rename "$INSTDIR\uninstall.exe" "$EXEDIR\uninstall.exe"
    !insertmacro RemoveInstallation
    ; Where it could not be moved (another drive), it goes with its folders at the next restart.
    ${If} ${FileExists} "$INSTDIR\uninstall.exe"
        Delete /REBOOTOK "$INSTDIR\uninstall.exe"
        !insertmacro RemoveFolders /REBOOTOK
    ${EndIf}
SectionEnd

Section /o "un.Remove the settings" UnSettings
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey HKLM "${SETTINGS_KEY}"
SectionEnd

; The settings stay unless /REMOVESETTINGS removes them; the components page offers the same
; choice, unticked. (/KEEPSETTINGS, which 1.1.0 needed to keep them, changes nothing now.)
Function un.onInit
    SetShellVarContext all
    ${GetParameters} $0
    Push $0
    Call un.UnknownSwitch
    Pop $1
    ${If} $1 != ""
        !insertmacro Tell "uninstall.exe: $1 is not a switch of the uninstaller.$\r$\n$\r$\n${UN_USAGE}"
        MessageBox MB_OK|MB_ICONSTOP "$1 is not a switch of the uninstaller.$\r$\n$\r$\n${UN_USAGE_BOX}" /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    ClearErrors
    ${GetOptions} $0 "/?" $1
    ${IfNot} ${Errors}
        !insertmacro Tell "${UN_USAGE}"
        MessageBox MB_OK|MB_ICONINFORMATION "${UN_USAGE_BOX}" /SD IDOK
        SetErrorLevel 0
        Quit
    ${EndIf}
    ClearErrors
    ${GetOptions} $0 "/REMOVESETTINGS" $1
    ${IfNot} ${Errors}
        SectionSetFlags ${UnSettings} ${SF_SELECTED}
    ${EndIf}
FunctionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${UnDriver} "The driver, its control panel and their registration."
    !insertmacro MUI_DESCRIPTION_TEXT ${UnSettings} "The driver's settings (latency and trace flags) for all users and for you."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
