; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows installer: per machine, into Program Files\Tandavox or where an earlier version
; is, with a Start menu shortcut and one entry in Apps & features whose uninstaller removes
; everything this put in place.
; cmake/Installer.cmake gives it VERSION, VERSION_QUAD, STAGE (the folder to install), ICON,
; WIZARD (the welcome and finish pages' picture), FILES and UNFILES (the lines that install
; and remove each file of STAGE), SOURCE_TEXT, SOURCE_URL (empty where none is configured)
; and OUTFILE.
;
; Exit codes, besides 0 (done) and NSIS's own 1 (cancelled by the user):
;   2  Tandavox is running and was not closed (nothing was changed), or files could not be
;      removed (they are named; what stays keeps its uninstaller and entry)
;   3  a newer version is installed and was kept (nothing was changed)

; The program is 64-bit only; so is its installer, which Windows then refuses to start on a
; 32-bit system with its own clear message.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel admin
; A file that cannot be written is retried or the installation stopped, never skipped.
AllowSkipFiles off

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include WordFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tandavox"
!define PUBLISHER "The Tandavox developers"
; The program holds this from its start to its end (src/main.cpp).
!define RUNNING_MUTEX "Global\org.tandavox.Tandavox.running"

Name "Tandavox"
Caption "Tandavox ${VERSION} Setup"
UninstallCaption "Tandavox ${VERSION} Uninstall"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tandavox"
; An earlier version's folder is proposed, so that this one replaces it there.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Tandavox ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "Tandavox"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "Tandavox ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "GNU General Public License, version 3 or later"

; What is installed already, found in .onInit: its folder and version, and what the welcome
; page says about it.
Var Installed
Var InstalledVersion
Var InstalledNote
; The files the uninstaller could not remove, one a line.
Var NotRemoved

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WIZARD}"
!define MUI_ABORTWARNING

; Each page would otherwise add a space to the window's caption (MUI2 gives every page the
; subcaption " ").
!macro CAPTION_FUNCTION UN TEXT
    Function ${UN}SetCaption
        SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:${TEXT}"
    FunctionEnd
!macroend
!insertmacro CAPTION_FUNCTION "" "Tandavox ${VERSION} Setup"
!insertmacro CAPTION_FUNCTION "un." "Tandavox ${VERSION} Uninstall"

!define MUI_WELCOMEPAGE_TITLE "Tandavox ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Tandavox is a small chat program for two people talking over \
one direct connection.$\r$\n$\r$\nThis installs it for every user of this computer, with a \
Start menu entry; Apps && features removes it again.$InstalledNote"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW SetCaption
!insertmacro MUI_PAGE_WELCOME
!define MUI_LICENSEPAGE_TEXT_TOP "Tandavox is free software. Please read its licence."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "The licence asks nothing of you to use Tandavox. \
${SOURCE_TEXT} Press I Agree to go on."
!define MUI_PAGE_CUSTOMFUNCTION_SHOW SetCaption
!insertmacro MUI_PAGE_LICENSE "${STAGE}/COPYING.txt"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW SetCaption
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_CUSTOMFUNCTION_SHOW SetCaption
!insertmacro MUI_PAGE_INSTFILES
; The installer runs with administrator rights; the program is started through Explorer,
; which starts it as the user who is signed in, with that user's rights.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start Tandavox"
!define MUI_FINISHPAGE_RUN_FUNCTION StartAsUser
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_PAGE_CUSTOMFUNCTION_SHOW SetCaption
!insertmacro MUI_PAGE_FINISH

!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.SetCaption
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.SetCaption
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.SetCaption
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

Function StartAsUser
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\tandavox.exe"'
FunctionEnd

; Waits until no Tandavox runs: asks the user to close it, with Retry and Cancel. Sets $0 to
; "running" when the user cancels or nobody can be asked (/S), to "" otherwise. A Tandavox of
; another user gives "access denied", which says as much that it runs.
!macro WAIT_FOR_CLOSE UN
    Function ${UN}WaitForClose
        ${Do}
            System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p.r0 ?e'
            Pop $1
            ${If} $0 P<> 0
                System::Call 'kernel32::CloseHandle(p r0)'
            ${ElseIf} $1 <> 5
                StrCpy $0 ""
                Return
            ${EndIf}
            DetailPrint "Tandavox is running."
            ${If} ${Silent}
                StrCpy $0 "running"
                Return
            ${EndIf}
            MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Tandavox is running. Please close \
                every Tandavox window, then press Retry.$\r$\n$\r$\nCancel stops here and \
                changes nothing." IDRETRY next
            StrCpy $0 "running"
            Return
            next:
        ${Loop}
    FunctionEnd
!macroend
!insertmacro WAIT_FOR_CLOSE ""
!insertmacro WAIT_FOR_CLOSE "un."

; Per machine: the shortcut goes to every user's Start menu. An installed version newer than
; this one is replaced only when the user says so; the same or an older one is replaced in its
; folder.
Function .onInit
    SetShellVarContext all
    ReadRegStr $Installed HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $InstalledVersion HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $InstalledVersion == ""
        Return
    ${EndIf}
    ${VersionCompare} "$InstalledVersion" "${VERSION}" $0
    ${If} $0 == 1
        ${If} ${Silent}
            SetErrorLevel 3
            Quit
        ${EndIf}
        MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Tandavox $InstalledVersion, a newer \
            version, is installed in $Installed.$\r$\n$\r$\nReplace it with Tandavox \
            ${VERSION}?" IDYES replace
        Quit
        replace:
    ${EndIf}
    StrCpy $InstalledNote "$\r$\n$\r$\nTandavox $InstalledVersion is installed in \
        $Installed; this replaces it there."
FunctionEnd

Function un.onInit
    SetShellVarContext all
FunctionEnd

; Stopping ends the installer or uninstaller at once, with the exit code given, rather than on
; its "aborted" page, whose caption NSIS would end with a space.
!macro STOP CODE
    SetErrorLevel ${CODE}
    Quit
!macroend

Section "Tandavox"
    Call WaitForClose
    ${If} $0 != ""
        !insertmacro STOP 2
    ${EndIf}

    ; The earlier version goes first, with its own uninstaller run in its folder (_?=), so
    ; that none of its files stays behind and its entry gives way to this one.
    ${If} $Installed != ""
    ${AndIf} ${FileExists} "$Installed\uninstall.exe"
        DetailPrint "Removing Tandavox $InstalledVersion from $Installed"
        ClearErrors
        ExecWait '"$Installed\uninstall.exe" /S _?=$Installed' $0
        ${If} ${Errors}
        ${OrIf} $0 <> 0
            MessageBox MB_OK|MB_ICONSTOP "Tandavox $InstalledVersion in $Installed could not \
                be removed completely. Close whatever uses its files and run this again." \
                /SD IDOK
            !insertmacro STOP 2
        ${EndIf}
        Delete "$Installed\uninstall.exe"
        RMDir "$Installed"
    ${EndIf}

    !include "${FILES}"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortCut "$SMPROGRAMS\Tandavox.lnk" "$INSTDIR\tandavox.exe" "" \
        "$INSTDIR\tandavox.exe" 0 SW_SHOWNORMAL "" "Chat program for 2 people"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tandavox"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tandavox.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    ; README.txt says where the source is.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Readme" "$INSTDIR\README.txt"
    !if "${SOURCE_URL}" != ""
        WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${SOURCE_URL}"
    !endif
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ; Apps & features shows this, in KiB, as the size.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Removes one file, and notes it where it stays.
!macro REMOVE_FILE FILE
    Delete "${FILE}"
    ${If} ${FileExists} "${FILE}"
        StrCpy $NotRemoved "$NotRemoved$\r$\n${FILE}"
    ${EndIf}
!macroend

; Only what the installer put there goes: a folder that holds anything else stays. Where a
; file cannot be removed, the uninstaller, the shortcut and the entry stay too, so that the
; uninstall can be run again, and the user is told which files stay.
Section "Uninstall"
    Call un.WaitForClose
    ${If} $0 != ""
        !insertmacro STOP 2
    ${EndIf}

    StrCpy $NotRemoved ""
    !include "${UNFILES}"
    ${If} $NotRemoved != ""
        DetailPrint "Could not remove:$NotRemoved"
        MessageBox MB_OK|MB_ICONSTOP "Tandavox was not removed completely. These files \
            could not be removed:$NotRemoved$\r$\n$\r$\nClose whatever uses them and \
            uninstall Tandavox again." /SD IDOK
        !insertmacro STOP 2
    ${EndIf}
    ; Run in its folder (_?=, as an installer replacing this version runs it), the uninstaller
    ; cannot remove itself; whoever ran it does.
    ${If} "$EXEPATH" != "$INSTDIR\uninstall.exe"
        Delete "$INSTDIR\uninstall.exe"
        RMDir "$INSTDIR"
    ${EndIf}
    Delete "$SMPROGRAMS\Tandavox.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
