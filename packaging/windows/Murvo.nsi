; Murvo's Windows installer (NSIS 3, 64-bit). makensis gets from the build:
;   VERSION  the product version        STAGE    the folder holding the three plug-ins
;   OUTFILE  the installer to write
;
; VST3 and LV2 go where Windows hosts look for them; the VST 2 DLL into a folder the user
; chooses (VST 2 has no standard folder), remembered in the registry so that the uninstaller
; removes exactly the files it installed, and each folder only if it is then empty.
; /S installs and uninstalls silently (the VST 2 folder then is the default, or /D=folder).
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "x64.nsh"

!define PRODUCT "Murvo"
!define VENDOR "RAZudozo"
!define STATE_KEY "Software\${VENDOR}\${PRODUCT}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define VST3_DIR "$COMMONFILES64\VST3\Murvo.vst3"
!define LV2_DIR "$COMMONFILES64\LV2\Murvo.lv2"
!define UNINSTALLER_DIR "$PROGRAMFILES64\${VENDOR}\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\VSTPlugins"

!define MUI_DIRECTORYPAGE_TEXT_TOP "Murvo's VST3 plug-in goes into $COMMONFILES64\VST3 and its LV2 plug-in into $COMMONFILES64\LV2, where hosts look for them. Choose the folder your host scans for VST 2 plug-ins (Murvo.dll)."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "VST 2 plug-in folder"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Murvo"
    SetOutPath "$INSTDIR"
    File "${STAGE}\Murvo.dll"

    SetOutPath "${VST3_DIR}\Contents\x86_64-win"
    File "${STAGE}\Murvo.vst3\Contents\x86_64-win\Murvo.vst3"

    SetOutPath "${LV2_DIR}"
    File "${STAGE}\Murvo.lv2\Murvo.dll"
    File "${STAGE}\Murvo.lv2\manifest.ttl"
    File "${STAGE}\Murvo.lv2\murvo.ttl"

    SetOutPath "${UNINSTALLER_DIR}"
    WriteUninstaller "${UNINSTALLER_DIR}\Uninstall.exe"
    WriteRegStr HKLM "${STATE_KEY}" "VST2Folder" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"${UNINSTALLER_DIR}\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"${UNINSTALLER_DIR}\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    ReadRegStr $0 HKLM "${STATE_KEY}" "VST2Folder"
    StrCmp $0 "" vst2Done
    Delete "$0\Murvo.dll"
    RMDir "$0"
vst2Done:

    Delete "${VST3_DIR}\Contents\x86_64-win\Murvo.vst3"
    RMDir "${VST3_DIR}\Contents\x86_64-win"
    RMDir "${VST3_DIR}\Contents"
    RMDir "${VST3_DIR}"

    Delete "${LV2_DIR}\Murvo.dll"
    Delete "${LV2_DIR}\manifest.ttl"
    Delete "${LV2_DIR}\murvo.ttl"
    RMDir "${LV2_DIR}"

    DeleteRegKey HKLM "${STATE_KEY}"
    DeleteRegKey /ifempty HKLM "Software\${VENDOR}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"

    Delete "${UNINSTALLER_DIR}\Uninstall.exe"
    RMDir "${UNINSTALLER_DIR}"
    RMDir "$PROGRAMFILES64\${VENDOR}"
SectionEnd
