#!/usr/bin/env bash
# How long the demo's report takes to open in a browser (headless chromium, no network), and
# how large it is.
#
#   bench/report_render.sh [BUILD_DIR] [LOANS] [ROUNDS]     (defaults: build, 10000, 5)
#
# `trelm demo --loans LOANS` writes the report of its run. Two figures, each the median of
# ROUNDS loads with a fresh browser profile:
#   in the page   performance.now() once the browser has parsed, styled and laid out the whole
#                 page: a copy of the report with a small script at the end of its body that
#                 forces the layout and writes the time into the document (the report itself
#                 carries no script; the copy's policy lets only that one run)
#   whole load    the wall time of `chromium --headless --dump-dom` of the report, less that of
#                 an empty page (the floor: starting and stopping the browser), measured in the
#                 same sitting
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
loans="${2:-10000}"
rounds="${3:-5}"
work="$(mktemp -d "${TMPDIR:-/tmp}/trelm-report-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

command -v chromium >/dev/null || { echo "report_render.sh: chromium is not installed (apt-get install chromium)" >&2; exit 1; }
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking --disable-component-update
       --disable-sync "--host-resolver-rules=MAP * ~NOTFOUND" --proxy-server=127.0.0.1:9)
if [ "$(id -u)" -eq 0 ]; then flags+=(--no-sandbox); fi

"$build/bin/trelm" demo --loans "$loans" --db "$work/trelm-demo.db" >/dev/null
report="$work/trelm-demo.html"
printf '<!DOCTYPE html>\n<html><head><meta charset="utf-8"></head><body></body></html>\n' > "$work/empty.html"
sed -e "s|default-src 'none'; style-src 'unsafe-inline'|default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'|" \
    -e 's|</body>|<script>document.body.offsetHeight; document.documentElement.setAttribute("data-render-ms", performance.now().toFixed(1));</script></body>|' \
    "$report" > "$work/measure.html"

# Loads a page with a fresh profile; prints the document.
load() {
    rm -rf "$work/profile"
    chromium "${flags[@]}" "--user-data-dir=$work/profile" --dump-dom "file://$1" 2>/dev/null
}
# Milliseconds of one load of a page.
wall_ms() {
    local start end
    start=$(date +%s%N)
    load "$1" >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

in_page=()
report_ms=()
floor_ms=()
for _ in $(seq "$rounds"); do
    in_page+=("$(load "$work/measure.html" | grep -o 'data-render-ms="[0-9.]*"' | grep -o '[0-9.]*')")
    report_ms+=("$(wall_ms "$report")")
    floor_ms+=("$(wall_ms "$work/empty.html")")
done
page_median=$(printf '%s\n' "${in_page[@]}" | median)
report_median=$(printf '%s\n' "${report_ms[@]}" | median)
floor_median=$(printf '%s\n' "${floor_ms[@]}" | median)
size=$(stat -c %s "$report")
details=$(grep -o '<details ' "$report" | wc -l)

echo "Report of the $loans-loan demo: $size bytes, $details loan details"
echo "  in the page (parsed, styled, laid out): ${page_median} ms (median of $rounds: ${in_page[*]})"
echo "  whole headless load: ${report_median} ms against ${floor_median} ms for an empty page: $((report_median - floor_median)) ms for the report"
