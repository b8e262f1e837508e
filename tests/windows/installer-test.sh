#!/usr/bin/env bash
# Murvo's Windows installer under Wine:
#  1. upgrades: a first install, then a second run; Murvo.dll must be in one VST 2 folder and
#     must not be in another (the second run installs into the folder recorded by the first,
#     unless given another, and then removes the old copy);
#  2. uninstalling removes exactly what was installed: a folder of the user's (empty, or holding
#     another plug-in) stays;
#  3. a host keeps one of the DLLs loaded: the silent installer and uninstaller end in time with
#     a non-zero exit code and change nothing, the records and the uninstaller included;
#  4. the records Programs and Features shows.
# Every installed file is byte for byte the zip's staging folder's.
# Usage: installer-test.sh WINE SETUP_EXE STAGE_DIR HOLD_LIBRARIES_EXE   (WINEPREFIX set by the caller)
set -euo pipefail
wine=$1 setup=$2 stage=$3 hold=$4
: "${WINEPREFIX:?}"
export WINEDEBUG=-all
c="$WINEPREFIX/drive_c"
common="$c/Program Files/Common Files"
default="$c/Program Files/VSTPlugins"
uninstallerDir="$c/Program Files/RAZudozo/Murvo"
uninstaller="$uninstallerDir/Uninstall.exe"
stateKey='HKLM\Software\RAZudozo\Murvo'
uninstallKey='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Murvo'
work=$(mktemp -d)
trap 'touch "$work/stop"; rm -rf "$work"' EXIT

fail() { echo "FAILED: $*"; exit 1; }

# The uninstaller copies itself away and returns at once; the prefix's server ends when every
# program in it has.
waitForWine() { "$(dirname "$wine")/wineserver" -w 2>/dev/null || wineserver -w; }

# A registry value as reg.exe prints it, or nothing.
regValue() {   # key value
    "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v v="$2" '$1 == v { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}

windowsPath() { "$wine" winepath.exe -w "$1" | tr -d '\r'; }
# The uninstaller reads "_?=" only unquoted, so the folder is given without spaces.
shortWindowsPath() { "$wine" winepath.exe -s "$1" | tr -d '\r'; }

checkInstalled() {   # vst2-folder (Linux path)
    local vst2=$1
    cmp "$stage/Murvo.dll" "$vst2/Murvo.dll"
    cmp "$stage/Murvo.vst3/Contents/x86_64-win/Murvo.vst3" "$common/VST3/Murvo.vst3/Contents/x86_64-win/Murvo.vst3"
    for f in MurvoLV2.dll manifest.ttl murvo.ttl; do
        cmp "$stage/Murvo.lv2/$f" "$common/LV2/Murvo.lv2/$f"
    done
    [ ! -e "$common/LV2/Murvo.lv2/Murvo.dll" ] || fail "the LV2 bundle holds a Murvo.dll"
    [ -f "$uninstaller" ] || fail "no uninstaller"
}

checkRemoved() {
    for gone in "$common/VST3/Murvo.vst3" "$common/LV2/Murvo.lv2" "$c/Program Files/RAZudozo"; do
        [ ! -e "$gone" ] || fail "left behind: $gone"
    done
    [ -d "$common/VST3" ] && [ -d "$common/LV2" ] || fail "the uninstaller removed a shared folder"
    if grep -q 'RAZudozo' "$WINEPREFIX/system.reg"; then fail "registry keys left behind"; fi
}

uninstallAll() {
    "$wine" "$uninstaller" /S
    waitForWine
    checkRemoved
}

mkdir -p "$common/VST3" "$common/LV2"

#==============================================================================
# 1. Upgrades: first install, second run, where Murvo.dll must be, where it must not be.
upgrade() {   # first-/D-or-"default" second-run-arguments must must-not
    local first=$1 second=$2 must=$3 mustNot=$4
    if [ "$first" = default ]; then "$wine" "$setup" /S; else "$wine" "$setup" /S "/D=$first"; fi
    waitForWine
    # shellcheck disable=SC2086
    "$wine" "$setup" $second
    waitForWine
    checkInstalled "$must"
    [ "$mustNot" = - ] || [ ! -e "$mustNot/Murvo.dll" ] || fail "($first, $second): Murvo.dll left in ${mustNot#$c/}"
    [ "$(regValue "$stateKey" VST2Folder)" = "$(windowsPath "$must")" ] || fail "($first, $second): the recorded folder is not ${must#$c/}"
    uninstallAll
    [ ! -e "$must/Murvo.dll" ] || fail "($first, $second): the uninstaller left ${must#$c/}/Murvo.dll"
    echo "upgrade ($first, $second): Murvo.dll in ${must#$c/} only"
}
upgrade default  "/S"          "$default"  -
upgrade 'C:\A'   "/S"          "$c/A"      "$default"
upgrade 'C:\A'   '/S /D=C:\B'  "$c/B"      "$c/A"
# Folders the installer made are gone with it.
for made in "$default" "$c/A" "$c/B"; do [ ! -e "$made" ] || fail "left behind: ${made#$c/}"; done

#==============================================================================
# 2. Folders of the user's stay: one a host is set to scan (empty), one holding another plug-in.
mkdir -p "$default"
"$wine" "$setup" /S
waitForWine
checkInstalled "$default"
uninstallAll
[ -d "$default" ] || fail "the uninstaller removed the user's (empty) VST 2 folder"
rmdir "$default"

mine="$c/Audio/VstPlugins"
mkdir -p "$mine"
echo "someone else's" > "$mine/Other.dll"
"$wine" "$setup" /S '/D=C:\Audio\VstPlugins'
waitForWine
checkInstalled "$mine"
uninstallAll
[ ! -e "$mine/Murvo.dll" ] || fail "left behind: Murvo.dll in the user's folder"
[ -f "$mine/Other.dll" ] || fail "the uninstaller removed a file it did not install"
echo "uninstall: the user's folders and files stay"

#==============================================================================
# 4. Programs and Features (checked on an installation that stays for the next part).
"$wine" "$setup" /S
waitForWine
checkInstalled "$default"
[ "$(regValue "$uninstallKey" DisplayVersion)" = "$(cat "$(dirname "$0")/../../VERSION")" ] || fail "DisplayVersion"
[ "$(regValue "$uninstallKey" InstallLocation)" = "$(windowsPath "$uninstallerDir")" ] || fail "InstallLocation"
[ "$(regValue "$uninstallKey" DisplayIcon)" = "\"$(windowsPath "$uninstaller")\",0" ] || fail "DisplayIcon"
size=$(regValue "$uninstallKey" EstimatedSize)
stagedKb=$(du -sk --apparent-size "$stage" | cut -f1)
[ -n "$size" ] && [ $((size)) -ge $((stagedKb * 9 / 10)) ] && [ $((size)) -le $((stagedKb * 11 / 10 + 16)) ] \
    || fail "EstimatedSize $size KB for $stagedKb KB of files"
echo "Programs and Features: version, location, icon, size ($((size)) KB)"

#==============================================================================
# 3. A host holds one of the DLLs loaded while the silent installer (asked to move the VST 2
#    plug-in) and then the uninstaller run. Both end in time, fail, and change nothing.
lockedRow() {   # name installed-dll (Linux path)
    local name=$1 dll=$2
    rm -f "$work/ready" "$work/stop"
    "$wine" "$hold" "$(windowsPath "$work")\\ready" "$(windowsPath "$work")\\stop" "$(windowsPath "$dll")" &
    local holder=$!
    for _ in $(seq 200); do [ -e "$work/ready" ] && break; sleep 0.1; done
    [ -e "$work/ready" ] || fail "$name: the helper did not load $dll"

    local status=0
    timeout 120 "$wine" "$setup" /S '/D=C:\B' || status=$?
    [ "$status" -ne 124 ] || fail "$name locked: the installer hung"
    [ "$status" -ne 0 ] || fail "$name locked: the installer reported success"
    [ ! -e "$c/B/Murvo.dll" ] || fail "$name locked: the installer changed files"
    [ "$(regValue "$stateKey" VST2Folder)" = "$(windowsPath "$default")" ] || fail "$name locked: the installer changed its records"

    status=0
    # _?= runs the uninstaller where it is, so that its exit code is seen.
    timeout 120 "$wine" "$uninstaller" /S "_?=$(shortWindowsPath "$uninstallerDir")" || status=$?
    [ "$status" -ne 124 ] || fail "$name locked: the uninstaller hung"
    [ "$status" -ne 0 ] || fail "$name locked: the uninstaller reported success"
    checkInstalled "$default"
    [ -n "$(regValue "$uninstallKey" UninstallString)" ] || fail "$name locked: the uninstaller removed its records"

    touch "$work/stop"
    wait "$holder"
    echo "$name loaded by a host: installer and uninstaller failed in time, nothing changed, records kept"
}
lockedRow "VST 2" "$default/Murvo.dll"
lockedRow "VST3" "$common/VST3/Murvo.vst3/Contents/x86_64-win/Murvo.vst3"
lockedRow "LV2" "$common/LV2/Murvo.lv2/MurvoLV2.dll"

uninstallAll
[ ! -e "$default" ] || fail "left behind: ${default#$c/}"
echo "installer: every row passed"
