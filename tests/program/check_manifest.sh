#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows program carries its application manifest as Windows looks for it (resource 1 of
# type 24, RT_MANIFEST), byte for byte the one in the tree, and that manifest asks for what the
# program needs: per-monitor DPI awareness (v2), Windows 10 and 11, the common controls 6 and
# the rights of whoever starts it.
#   tests/program/check_manifest.sh EXECUTABLE MANIFEST
set -euo pipefail
executable=$1
manifest=$2
command -v wrestool >/dev/null || { echo "skipped: wrestool (icoutils) is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wrestool -l --type=24 "$executable"
wrestool -x --raw --type=24 --name=1 "$executable" >"$work/manifest.xml"
[ -s "$work/manifest.xml" ] || { echo "$executable has no manifest (resource 1 of type 24)"; exit 1; }
cmp "$work/manifest.xml" "$manifest" || { echo "the manifest in $executable is not $manifest"; exit 1; }
status=0
while IFS='|' read -r what text; do
    if grep -qF "$text" "$work/manifest.xml"; then
        echo "asks for $what"
    else
        echo "the manifest does not ask for $what ($text)"
        status=1
    fi
done <<'LIST'
per-monitor DPI awareness, v2|<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>
per-monitor DPI awareness before Windows 10 1703|<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>
Windows 10 and 11|<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>
the common controls 6|name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
the rights of whoever starts it|<requestedExecutionLevel level="asInvoker" uiAccess="false"/>
LIST
exit $status
