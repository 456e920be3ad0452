#!/usr/bin/env bash
# The installed trelm as a host developer gets it, checked end to end:
#
#   bash scripts/check_install.sh [BUILD_DIR]     (default: build, configured and built when missing)
#
# 1. The module alone (-DTRELM_BUILD_TOOL=OFF -DTRELM_BUILD_REFHOST=OFF): configured without any
#    package beyond the C++ compiler, built, installed, and the installed tree moved elsewhere.
# 2. The whole build in BUILD_DIR installed, and the installed tree copied elsewhere and the
#    original removed: every RUNPATH is relative, the tool finds its module and host libraries
#    inside the copy, and Python's ctypes loads the reference host and the module from it.
# 3. Against each moved tree, examples/c-host is built twice, found once with find_package and
#    once with pkg-config, run, and its output compared with the expected lines and loan rows of
#    tests/cases/*.effects.json.
# 4. Against each moved tree, a host program that calls none of its libbrantel.so's functions is
#    linked with --as-needed (so the linker drops that library): loading the module must then
#    fail, naming libbrantel.so, and never find our reference host's copy instead.
# Fails at the first thing that differs, saying what.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${1:-build}"
jobs="$(nproc 2>/dev/null || echo 4)"
if [ "$jobs" -gt 8 ]; then jobs=8; fi
version="$(sed -nE 's/^project\(trelm VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)"
major="${version%%.*}"

work="$(mktemp -d "${TMPDIR:-/tmp}/trelm-install.XXXXXX")"
trap 'rm -rf "$work"' EXIT

say() { echo "check_install: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

# The RUNPATH of an ELF file, "" when it has none.
runpath() { readelf -dW "$1" | sed -nE 's/.*\(RUNPATH\).*\[(.*)\]/\1/p'; }

# Builds examples/c-host against the tree at $1 both ways (into $2/cmake and $2/make), runs
# each and compares its output with the cases' expected effects.
check_c_host() {
    local tree="$1" out="$2"
    say "examples/c-host against $tree: find_package(trelm)"
    cmake -S examples/c-host -B "$out/cmake" -DCMAKE_PREFIX_PATH="$tree" >/dev/null
    cmake --build "$out/cmake" >/dev/null
    "$out/cmake/c_host_demo" >"$out/cmake.txt" 2>"$out/cmake.err" || { cat "$out/cmake.err" >&2; fail "c_host_demo (find_package) failed"; }
    compare_with_cases "$out/cmake.txt"

    say "examples/c-host against $tree: pkg-config trelm"
    mkdir -p "$out/make"
    PKG_CONFIG_PATH="$tree/lib/pkgconfig" make -s -C examples/c-host O="$out/make" >/dev/null
    "$out/make/c_host_demo" >"$out/make.txt" 2>"$out/make.err" || { cat "$out/make.err" >&2; fail "c_host_demo (pkg-config) failed"; }
    compare_with_cases "$out/make.txt"
}

# Links a host program that calls its data module only, with --as-needed, against the example's
# libraries built in $2/make, and loads the module of the tree at $1 with it: the linker drops
# libbrantel.so, and the load must fail saying so (a module that loaded would have bound to
# another libbrantel.so than the host's and posted nothing, silently).
check_as_needed_host() {
    local tree="$1" out="$2"
    say "a host linked with --as-needed against $tree: the module must fail to load, never bind to another libbrantel.so"
    cat >"$out/as_needed_host.c" <<'HOST'
#include <dlfcn.h>
#include <stdio.h>

#include <trelm/host/runtime.h>

/* Uses its data module only, nothing of its function library, as many a host program does. */
int main(int argc, char **argv) {
    void *module;
    if (argc != 2 || RTL_Instance(&MSP_RECORD) == NULL) return 2;
    module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    puts("the module loaded");
    return 0;
}
HOST
    local cflags
    cflags="$(PKG_CONFIG_PATH="$tree/lib/pkgconfig" pkg-config --cflags trelm)"
    # shellcheck disable=SC2086
    cc -std=c11 -Wall -Wextra -Werror $cflags -o "$out/as_needed_host" "$out/as_needed_host.c" \
        -Wl,--as-needed -L"$out/make" -lbrantel -lvasdor -ldl -Wl,-rpath,"$out/make"
    if readelf -dW "$out/as_needed_host" | grep -q 'NEEDED.*\[libbrantel\.so\]'; then
        fail "the linker kept libbrantel.so under --as-needed: the check would show nothing"
    fi
    local status=0
    "$out/as_needed_host" "$tree/lib/libtrelm.so.$major" >"$out/as_needed.out" 2>"$out/as_needed.err" || status=$?
    [ "$status" -eq 1 ] ||
        fail "a host without its libbrantel.so loaded the module (status $status: $(cat "$out/as_needed.out")): it bound to another libbrantel.so"
    grep -q 'libbrantel\.so' "$out/as_needed.err" || fail "the failed load does not name libbrantel.so: $(cat "$out/as_needed.err")"
    say "  the module fails to load: $(cat "$out/as_needed.err")"
}

# Compares c_host_demo's output (line/row records, tab-separated) with the TAB_N entries and
# the MSP row of each case's NAME.effects.json, number for number.
compare_with_cases() {
    python3 - "$1" tests/cases typical index_linked_points_im quoted_origins <<'EOF'
import json, sys
output, cases, names = sys.argv[1], sys.argv[2], sys.argv[3:]
got = {name: {"lines": [], "rows": []} for name in names}
for record in open(output).read().splitlines():
    kind, name, *fields = record.split("\t")
    if name not in got:
        sys.exit(f"{output}: a loan that is none of {names}: {record!r}")
    if kind == "line":
        concepto, valor, origen, factor = fields
        got[name]["lines"].append({"Concepto": concepto, "Valor": float(valor), "Origen": origen, "Factor": float(factor)})
    elif kind == "row":
        vlr_k, rewrites = fields
        got[name]["rows"].append({"VLR_K": float(vlr_k), "rewritten": int(rewrites) > 0})
    else:
        sys.exit(f"{output}: not a line or a row: {record!r}")
for name in names:
    effects = json.load(open(f"{cases}/{name}.effects.json"))
    want_lines = [{k: float(v) if k in ("Valor", "Factor") else v for k, v in e.items()} for e in effects["TAB_N"]]
    want_row = {"VLR_K": float(effects["MSP"]["VLR_K"]), "rewritten": effects["MSP"]["rewritten"]}
    if got[name]["lines"] != want_lines:
        sys.exit(f"{name}: posted {got[name]['lines']}, {cases}/{name}.effects.json has {want_lines}")
    if got[name]["rows"] != [want_row]:
        sys.exit(f"{name}: loan row {got[name]['rows']}, {cases}/{name}.effects.json has {want_row}")
    print(f"check_install:   {name}: {len(want_lines)} lines and the loan row as in {name}.effects.json", file=sys.stderr)
EOF
}

# ---- 1. The module alone. ----
say "the module alone: configure, build, install, move"
cmake -S . -B "$work/module-build" -DTRELM_BUILD_TOOL=OFF -DTRELM_BUILD_REFHOST=OFF \
    -DCMAKE_INSTALL_PREFIX="$work/module-prefix" >/dev/null
# Nothing was looked for beyond the C++ compiler: no package, not even a C compiler.
if grep -E '^(SQLite3|nlohmann_json|CLI11|GTest|benchmark|PostgreSQL|Python3)[A-Za-z_]*:|^CMAKE_C_COMPILER:' \
    "$work/module-build/CMakeCache.txt"; then
    fail "configuring the module alone looked for the packages above"
fi
cmake --build "$work/module-build" -j "$jobs" >/dev/null
cmake --install "$work/module-build" >/dev/null
mv "$work/module-prefix" "$work/module-moved"
for f in include/trelm/host/vasdor.h lib/libtrelm.so.$version lib/libtrelm.so.$major lib/cmake/trelm/trelmConfig.cmake lib/pkgconfig/trelm.pc; do
    [ -e "$work/module-moved/$f" ] || fail "the module's tree has no $f"
done
[ ! -e "$work/module-moved/lib/libvasdor.so" ] || fail "the module's tree holds a host library"
[ "$(runpath "$work/module-moved/lib/libtrelm.so.$version")" = '$ORIGIN' ] || fail "libtrelm.so's RUNPATH is not \$ORIGIN alone"
check_c_host "$work/module-moved" "$work/c-host-module"
check_as_needed_host "$work/module-moved" "$work/c-host-module"

# ---- 2. The whole build. ----
if [ ! -f "$build/CMakeCache.txt" ]; then
    say "configuring and building $build"
    cmake -S . -B "$build" >/dev/null
fi
cmake --build "$build" -j "$jobs" >/dev/null
say "the whole build: install, copy, remove the original"
cmake --install "$build" --prefix "$work/full-prefix" >/dev/null
cp -a "$work/full-prefix" "$work/full-copy"
rm -rf "$work/full-prefix"
tree="$work/full-copy"
for f in lib/libtrelm.so.$version lib/trelm/libvasdor.so lib/trelm/libbrantel.so; do
    [ "$(runpath "$tree/$f")" = '$ORIGIN' ] || fail "$f: RUNPATH '$(runpath "$tree/$f")', not \$ORIGIN alone"
done
# The reference host never lies beside the module, where the module would find it by itself.
for f in lib/libvasdor.so lib/libbrantel.so; do
    [ ! -e "$tree/$f" ] || fail "the tree holds $f beside the module"
done
[ "$(runpath "$tree/bin/trelm")" = '$ORIGIN/../lib/trelm:$ORIGIN' ] || fail "bin/trelm: RUNPATH '$(runpath "$tree/bin/trelm")'"
# Everything the module and the tool load comes from the copy (or the system), never the build.
if ldd "$tree/lib/libtrelm.so.$major" "$tree/bin/trelm" | grep -E "=> ($root|$(cd "$build" && pwd))"; then
    fail "the copied tree still loads the libraries above from the build"
fi
[ "$("$tree/bin/trelm" --version)" = "trelm $version" ] || fail "trelm --version does not print 'trelm $version'"
# The tool finds its module by default in the tree's lib folder, and names it in a run's summary.
"$tree/bin/trelm" call tests/cases/typical.case.json >"$work/call.json"
python3 -c 'import json,sys; e=json.load(open(sys.argv[1])); w=json.load(open(sys.argv[2])); sys.exit(0 if e["TAB_N"]==w["TAB_N"] else "trelm call from the copied tree posted other lines than typical.effects.json")' \
    "$work/call.json" tests/cases/typical.effects.json
"$tree/bin/trelm" demo --loans 20 --db "$work/demo.db" --json >"$work/demo.json"
python3 -c 'import json,sys; m=json.load(open(sys.argv[1]))["module"]; sys.exit(0 if m=={"file": sys.argv[2], "version": sys.argv[3]} else f"the run names the module {m}")' \
    "$work/demo.json" "$tree/lib/libtrelm.so.$version" "$version"
say "the copied tree: trelm $version, trelm call and trelm demo load $tree/lib/libtrelm.so.$version"
# The manual page and the bash completion come with the tool, and work from where they lie.
[ -f "$tree/share/man/man1/trelm.1" ] || fail "the tree has no share/man/man1/trelm.1"
man -l "$tree/share/man/man1/trelm.1" 2>/dev/null | grep -q "trelm runs show" || fail "man -l trelm.1 does not tell of trelm runs show"
completion="$tree/share/bash-completion/completions/trelm"
[ -f "$completion" ] || fail "the tree has no share/bash-completion/completions/trelm"
offered="$(bash --norc -c 'source "$1"; COMP_WORDS=(trelm runs sh); COMP_CWORD=2; _trelm; echo "${COMPREPLY[*]}"' _ "$completion")"
[ "$offered" = "show" ] || fail "the installed bash completion offers '$offered' for 'trelm runs sh'"
say "the copied tree: man trelm and the bash completion installed"
for scope in local global; do
    python3 tests/load_with_ctypes.py "$scope" "$tree/lib/trelm/libvasdor.so" "$tree/lib/trelm/libbrantel.so" "$tree/lib/libtrelm.so.$major" >&2
done
check_c_host "$tree" "$work/c-host-full"
check_as_needed_host "$tree" "$work/c-host-full"

say "passed: the module alone and the whole build install relocatable trees; examples/c-host builds against both, found by find_package and by pkg-config, and posts the cases' lines; a host that lacks its libbrantel.so fails to load the module, loudly"
