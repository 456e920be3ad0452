#!/usr/bin/env bash
# Renews docs/report-demo.png, the picture of the period report that README shows:
#
#   bash scripts/report_screenshot.sh [BUILD_DIR]     (default: build, already built)
#
# The demo's database (10,000 loans) after a run of 2024-05, then the report of 2024-06 beside
# it, drawn by headless chromium 1100 pixels wide. It is made in a fresh folder under names
# relative to it (the database demo.db, the module lib/libtrelm.so.0), so the picture shows
# no path of the machine it was made on.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$root/${1:-build}" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/trelm-shot.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$build/bin" lib
trelm=lib/trelm
"$trelm" demo --db demo.db --module lib/libtrelm.so.0 --quiet
"$trelm" run --db demo.db --period 2024-05 --module lib/libtrelm.so.0 --quiet
"$trelm" report --db demo.db --period 2024-06 --module lib/libtrelm.so.0 --output report.html --quiet
if grep -q -e "$work" -e "$build" -e "$root" report.html; then
    echo "report_screenshot: the report names a path of this machine" >&2
    exit 1
fi
no_sandbox=()
if [ "$(id -u)" = 0 ]; then no_sandbox=(--no-sandbox); fi
chromium --headless "${no_sandbox[@]}" --disable-gpu --hide-scrollbars --user-data-dir="$work/profile" \
    --window-size=1100,2400 --screenshot="$root/docs/report-demo.png" "file://$work/report.html" 2>/dev/null
echo "report_screenshot: wrote docs/report-demo.png" >&2
