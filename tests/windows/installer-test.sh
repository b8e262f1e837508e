#!/usr/bin/env bash
# Murvo's Windows installer under Wine: a silent install puts each plug-in where it belongs (the
# VST 2 DLL into the chosen folder), byte for byte the files of the zip's staging folder; the
# silent uninstaller then removes exactly those files, and a file of someone else's in the VST 2
# folder stays. Once with the default VST 2 folder, once with one given by /D.
# Usage: installer-test.sh WINE SETUP_EXE STAGE_DIR   (WINEPREFIX set by the caller)
set -euo pipefail
wine=$1 setup=$2 stage=$3
: "${WINEPREFIX:?}"
export WINEDEBUG=-all
c="$WINEPREFIX/drive_c"
common="$c/Program Files/Common Files"
uninstaller="$c/Program Files/RAZudozo/Murvo/Uninstall.exe"

# The uninstaller copies itself away and returns at once; the prefix's server ends when every
# program in it has.
waitForWine() { "$(dirname "$wine")/wineserver" -w 2>/dev/null || wineserver -w; }

check() {   # folder-for-vst2 (Linux path)
    local vst2=$1
    cmp "$stage/Murvo.dll" "$vst2/Murvo.dll"
    cmp "$stage/Murvo.vst3/Contents/x86_64-win/Murvo.vst3" "$common/VST3/Murvo.vst3/Contents/x86_64-win/Murvo.vst3"
    for f in Murvo.dll manifest.ttl murvo.ttl; do
        cmp "$stage/Murvo.lv2/$f" "$common/LV2/Murvo.lv2/$f"
    done
    [ -f "$uninstaller" ] || { echo "no uninstaller"; exit 1; }
    grep -q 'RAZudozo\\\\Murvo' "$WINEPREFIX/system.reg" || { echo "no registry record"; exit 1; }
    echo "installed: VST 2 in ${vst2#$c/}, VST3 and LV2 in Common Files"
}

checkRemoved() {   # folder-for-vst2 (Linux path), whether the folder itself must be gone
    local vst2=$1 folderGone=$2
    for gone in "$vst2/Murvo.dll" "$common/VST3/Murvo.vst3" "$common/LV2/Murvo.lv2" "$c/Program Files/RAZudozo"; do
        [ ! -e "$gone" ] || { echo "left behind: $gone"; exit 1; }
    done
    if [ "$folderGone" = yes ]; then
        [ ! -e "$vst2" ] || { echo "left behind: $vst2"; exit 1; }
    fi
    [ -d "$common/VST3" ] && [ -d "$common/LV2" ] || { echo "the uninstaller removed a shared folder"; exit 1; }
    if grep -q 'RAZudozo' "$WINEPREFIX/system.reg"; then echo "registry keys left behind"; exit 1; fi
    echo "uninstalled: nothing of Murvo left"
}

mkdir -p "$common/VST3" "$common/LV2"

# 1. Defaults.
"$wine" "$setup" /S
waitForWine
check "$c/Program Files/VSTPlugins"
"$wine" "$uninstaller" /S
waitForWine
checkRemoved "$c/Program Files/VSTPlugins" yes

# 2. A folder of the user's, already holding another plug-in.
mine="$c/Audio/VstPlugins"
mkdir -p "$mine"
echo "someone else's" > "$mine/Other.dll"
"$wine" "$setup" /S '/D=C:\Audio\VstPlugins'
waitForWine
check "$mine"
"$wine" "$uninstaller" /S
waitForWine
checkRemoved "$mine" no
[ -f "$mine/Other.dll" ] || { echo "the uninstaller removed a file it did not install"; exit 1; }
