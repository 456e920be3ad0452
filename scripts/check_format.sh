#!/usr/bin/env bash
# Checks that the product code is laid out as .clang-format says, with Debian's clang-format:
# exit 0 when every file is, 1 with the list of files that are not (clang-format -i FILE
# fixes one), 2 when clang-format is missing. Product code: the sources of the product folders,
# their unit tests left out; tests/, testing/, bench/, fuzz/ and examples/ are not checked.
#
#   bash scripts/check_format.sh            # the whole product
#   CLANG_FORMAT=clang-format-14 bash scripts/check_format.sh
set -euo pipefail

cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" > /dev/null; then
    echo "check_format.sh: $clang_format not found (apt-get install clang-format)" >&2
    exit 2
fi

product_folders=(host calc base refhost call db store record payroll import output tool)
unformatted=()
while IFS= read -r -d '' file; do
    if ! "$clang_format" --style=file --dry-run --Werror "$file" > /dev/null 2>&1; then
        unformatted+=("$file")
    fi
done < <(git ls-files -z -- "${product_folders[@]/%//*.h}" "${product_folders[@]/%//*.cc}" "${product_folders[@]/%//*.c}" \
             ':!:*_test.cc' ':!:*_test.c')

if ((${#unformatted[@]} > 0)); then
    echo "check_format.sh: ${#unformatted[@]} files are not laid out as .clang-format says:"
    printf '  %s\n' "${unformatted[@]}"
    exit 1
fi
echo "check_format.sh: the product code is formatted"
