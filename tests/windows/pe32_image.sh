#!/usr/bin/env bash
# The shipped Zelvor.exe itself: a 32-bit GUI program that needs only the
# system's DLLs and carries its manifest and version resource.
# Usage: pe32_image.sh ZELVOR_EXE
set -u
source "$(dirname "$0")/../check.sh"
exe=$1
headers=$(i686-w64-mingw32-objdump -p "$exe")
resources=$(i686-w64-mingw32-windres -i "$exe" -O rc)
dlls=$(sed -n 's/^\tDLL Name: //p' <<<"$headers" | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')

check "PE32" grep -q '^Magic.*(PE32)$' <<<"$headers"
check "GUI subsystem" grep -q '^Subsystem.*(Windows GUI)$' <<<"$headers"
check "only the system's DLLs (got: $dlls)" [ "$dlls" = "KERNEL32.DLL MSVCRT.DLL USER32.DLL " ]
check "manifest" grep -q '^1 24 /\* RT_MANIFEST \*/' <<<"$resources"
check "runs as the invoker" grep -q 'requestedExecutionLevel level=""asInvoker""' <<<"$resources"
check "version resource" grep -q '^1 VERSIONINFO' <<<"$resources"
check "product name" grep -q 'VALUE "ProductName", "Zelvor"' <<<"$resources"
check "file description" grep -q 'VALUE "FileDescription", "' <<<"$resources"
size=$(stat -c %s "$exe")
echo "Zelvor.exe: $size bytes"
check "at most 256 KiB" [ "$size" -le 262144 ]
finish "pe32 image"
