; Murvo's Windows installer (NSIS 3, 64-bit). makensis gets from the build:
;   VERSION  the product version (three numbers)   STAGE    the folder holding the three plug-ins
;   OUTFILE  the installer to write                 HOMEPAGE the product's web page (may be empty)
;
; VST3 and LV2 go where Windows hosts look for them; the VST 2 DLL into a folder the user
; chooses (VST 2 has no standard folder), remembered in the registry. An upgrade installs into
; the remembered folder unless the user picks another, and then removes the DLL from the old
; one, so that hosts never list two Murvos. The uninstaller removes exactly the files it
; installed, and a folder only if the installer made it and it is then empty.
;
; A DLL that a host has loaded cannot be replaced or removed: both the installer and the
; uninstaller look for one before changing anything, and then ask the user to close the host
; (or, silent, exit with code 2 and change nothing). The uninstaller keeps its records and
; itself while any file of Murvo remains.
; /S installs and uninstalls silently (the VST 2 folder then is the remembered one, the default,
; or /D=folder).
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
; A file that cannot be written stops the installation: never "Ignore" it, leaving the old DLL
; while the registry names the new version.
AllowSkipFiles off

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!define PRODUCT "Murvo"
!define VENDOR "RAZudozo"
!define STATE_KEY "Software\${VENDOR}\${PRODUCT}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define VST3_DIR "$COMMONFILES64\VST3\Murvo.vst3"
!define VST3_FILE "${VST3_DIR}\Contents\x86_64-win\Murvo.vst3"
!define LV2_DIR "$COMMONFILES64\LV2\Murvo.lv2"
!define UNINSTALLER_DIR "$PROGRAMFILES64\${VENDOR}\${PRODUCT}"
!define LOCKED_EXIT_CODE 2

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\VSTPlugins"
; An upgrade's default: the folder the last installation put the VST 2 DLL into.
InstallDirRegKey HKLM "${STATE_KEY}" "VST2Folder"

; The installer's own version resource, shown by Explorer.
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${VENDOR}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey "LegalCopyright" "${VENDOR}"

!define MUI_DIRECTORYPAGE_TEXT_TOP "Murvo's VST3 plug-in goes into $COMMONFILES64\VST3 and its LV2 plug-in into $COMMONFILES64\LV2, where hosts look for them. Choose the folder your host scans for VST 2 plug-ins (Murvo.dll)."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "VST 2 plug-in folder"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var previousVst2Folder
Var previousVst2FolderMade

;==============================================================================
; Whether a file can be replaced or deleted now: a DLL a program has loaded cannot be opened
; for writing. A missing file is free. Leaves "1" (in use) or "0" on the stack.
!macro FILE_IN_USE un
Function ${un}fileInUse
    Exch $0
    Push $1
    StrCpy $1 "0"
    ${If} ${FileExists} "$0"
        ClearErrors
        FileOpen $0 "$0" a
        ${If} ${Errors}
            StrCpy $1 "1"
        ${Else}
            FileClose $0
        ${EndIf}
    ${EndIf}
    StrCpy $0 $1
    Pop $1
    Exch $0
FunctionEnd
!macroend
!insertmacro FILE_IN_USE ""
!insertmacro FILE_IN_USE "un."

; Waits until the file is free: interactive, the user closes the host and retries, or cancels;
; silent, the run ends at once with LOCKED_EXIT_CODE, before anything has changed.
!macro REQUIRE_FREE un path
    ${Do}
        Push "${path}"
        Call ${un}fileInUse
        Pop $R9
        ${If} $R9 == "0"
            ${Break}
        ${EndIf}
        ${If} ${Silent}
            SetErrorLevel ${LOCKED_EXIT_CODE}
            Quit
        ${EndIf}
        ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${path} is in use: a host (a DAW or another audio program) has Murvo loaded.$\n$\nClose that program, then click Retry." IDCANCEL`
            SetErrorLevel ${LOCKED_EXIT_CODE}
            Quit
        ${EndIf}
    ${Loop}
!macroend

;==============================================================================
Function .onInit
    SetRegView 64
    ReadRegStr $previousVst2Folder HKLM "${STATE_KEY}" "VST2Folder"
    ReadRegDWORD $previousVst2FolderMade HKLM "${STATE_KEY}" "VST2FolderMadeByInstaller"
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Murvo" SectionMurvo
    ; Nothing changes until every file this run replaces or removes is free.
    !insertmacro REQUIRE_FREE "" "$INSTDIR\Murvo.dll"
    !insertmacro REQUIRE_FREE "" "$previousVst2Folder\Murvo.dll"
    !insertmacro REQUIRE_FREE "" "${VST3_FILE}"
    !insertmacro REQUIRE_FREE "" "${LV2_DIR}\MurvoLV2.dll"
    !insertmacro REQUIRE_FREE "" "${LV2_DIR}\Murvo.dll"

    ; The VST 2 folder is removed by the uninstaller only if this installer made it.
    ${IfNot} ${FileExists} "$INSTDIR\*.*"
        WriteRegDWORD HKLM "${STATE_KEY}" "VST2FolderMadeByInstaller" 1
    ${ElseIf} $previousVst2Folder != $INSTDIR
        DeleteRegValue HKLM "${STATE_KEY}" "VST2FolderMadeByInstaller"
    ${EndIf}

    SetOutPath "$INSTDIR"
    File "${STAGE}\Murvo.dll"

    SetOutPath "${VST3_DIR}\Contents\x86_64-win"
    File "${STAGE}\Murvo.vst3\Contents\x86_64-win\Murvo.vst3"

    SetOutPath "${LV2_DIR}"
    ; Earlier versions named the LV2 binary Murvo.dll, as the VST 2 one.
    Delete "${LV2_DIR}\Murvo.dll"
    File "${STAGE}\Murvo.lv2\MurvoLV2.dll"
    File "${STAGE}\Murvo.lv2\manifest.ttl"
    File "${STAGE}\Murvo.lv2\murvo.ttl"

    ; The user moved the VST 2 plug-in: the old copy goes, or hosts would list it twice.
    ${If} $previousVst2Folder != ""
    ${AndIf} $previousVst2Folder != $INSTDIR
        Delete "$previousVst2Folder\Murvo.dll"
        ${If} $previousVst2FolderMade == 1
            RMDir "$previousVst2Folder"
        ${EndIf}
    ${EndIf}

    SetOutPath "${UNINSTALLER_DIR}"
    WriteUninstaller "${UNINSTALLER_DIR}\Uninstall.exe"
    WriteRegStr HKLM "${STATE_KEY}" "VST2Folder" "$INSTDIR"

    SectionGetSize ${SectionMurvo} $0
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"${UNINSTALLER_DIR}\Uninstall.exe",0'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "${UNINSTALLER_DIR}"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    !if "${HOMEPAGE}" != ""
        WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
    !endif
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"${UNINSTALLER_DIR}\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"${UNINSTALLER_DIR}\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

;==============================================================================
Section "Uninstall"
    ReadRegStr $0 HKLM "${STATE_KEY}" "VST2Folder"
    ReadRegDWORD $1 HKLM "${STATE_KEY}" "VST2FolderMadeByInstaller"

    ; Nothing is removed until every file is free.
    ${If} $0 != ""
        !insertmacro REQUIRE_FREE "un." "$0\Murvo.dll"
    ${EndIf}
    !insertmacro REQUIRE_FREE "un." "${VST3_FILE}"
    !insertmacro REQUIRE_FREE "un." "${LV2_DIR}\MurvoLV2.dll"

    ${If} $0 != ""
        Delete /REBOOTOK "$0\Murvo.dll"
        ${If} $1 == 1
            RMDir "$0"
        ${EndIf}
    ${EndIf}

    Delete /REBOOTOK "${VST3_FILE}"
    RMDir "${VST3_DIR}\Contents\x86_64-win"
    RMDir "${VST3_DIR}\Contents"
    RMDir "${VST3_DIR}"

    Delete /REBOOTOK "${LV2_DIR}\MurvoLV2.dll"
    Delete "${LV2_DIR}\manifest.ttl"
    Delete "${LV2_DIR}\murvo.ttl"
    RMDir "${LV2_DIR}"

    ; A file still there (taken by a host meanwhile, or left for Windows to delete at the next
    ; start): the records and the uninstaller stay, so it can still be uninstalled.
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\Murvo.dll"
        Goto filesRemain
    ${EndIf}
    ${If} ${FileExists} "${VST3_FILE}"
    ${OrIf} ${FileExists} "${LV2_DIR}\MurvoLV2.dll"
        Goto filesRemain
    ${EndIf}

    DeleteRegKey HKLM "${STATE_KEY}"
    DeleteRegKey /ifempty HKLM "Software\${VENDOR}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"

    Delete "${UNINSTALLER_DIR}\Uninstall.exe"
    RMDir "${UNINSTALLER_DIR}"
    RMDir "$PROGRAMFILES64\${VENDOR}"
    Return

filesRemain:
    SetErrorLevel ${LOCKED_EXIT_CODE}
    ${IfNot} ${Silent}
        MessageBox MB_OK|MB_ICONEXCLAMATION "Some of Murvo's files could not be removed yet. Close every audio program (or restart Windows), then uninstall Murvo again."
    ${EndIf}
SectionEnd
