#!/usr/bin/env bash
# Checks that the C++ sources follow the house style of .clang-format, or rewrites them so.
#   tools/format.sh          names each file off style, with its number of lines to change, and
#                            fails if there is one; the first lines of each change are shown
#   tools/format.sh --fix    rewrites the files off style in place (every file, also those in
#                            tools/format-pending.txt)
# `bash tools/dev format [--fix]` installs clang-format and runs this; the CTest test `format`
# runs the check.
#
# The style is proven with Debian's clang-format 14 (Debian 12) and 19 (Debian 13): both give
# the same verdict on every file the check reads. With another version the check is skipped, as
# its formatting may differ. The two versions lay out a few constructs differently, so the
# sources avoid them:
#   - a C struct filled with zeros is written `struct stat st = {};`, not `struct stat st{};`;
#   - a lambda given before a call's last argument, and a lambda with an empty body, is named
#     first (`const auto quiet = ...;`) or is a function;
#   - a comment is not the first line after a preprocessor line inside a function, nor a trailing
#     comment one that would reach past the column limit.
# tools/format-pending.txt lists files left to be rewritten once (`--fix`, then the list
# emptied): the check passes over them meanwhile.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
case "${1:-}" in
--fix) fix=1 ;;
"") ;;
*)
    echo "usage: tools/format.sh [--fix]" >&2
    exit 2
    ;;
esac

command -v clang-format >/dev/null || {
    echo "clang-format is missing (Debian package clang-format): tools/dev installs it" >&2
    exit 1
}
version=$(clang-format --version | sed -n 's/.*clang-format version \([0-9]*\)\..*/\1/p')
if [ $fix = 0 ] && [ "$version" != 14 ] && [ "$version" != 19 ]; then
    # tests/CMakeLists.txt shows the test as skipped on this line.
    echo "VESPRA-TEST-SKIPPED: clang-format ${version:-of an unknown version}: the style is proven with versions 14 and 19 only"
    exit 0
fi

# The sources: those git knows of, or in a copy without git every C++ file outside the build
# folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path './build*' -prune -o -path ./.git -prune -o \
                              \( -name '*.cpp' -o -name '*.h' \) -type f -print | sed 's|^\./||' | sort)
fi
pending=()
if [ $fix = 0 ] && [ -f tools/format-pending.txt ]; then
    mapfile -t pending < <(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' tools/format-pending.txt)
fi

off=0 lines=0 skipped=0
for f in "${files[@]}"; do
    if [ $fix = 1 ]; then
        before=$(sha256sum <"$f")
        clang-format --style=file -i "$f"
        if [ "$(sha256sum <"$f")" != "$before" ]; then
            echo "$f: rewritten"
            off=$((off + 1))
        fi
        continue
    fi
    is_pending=0
    for p in "${pending[@]}"; do
        [ "$p" = "$f" ] && { is_pending=1; break; }
    done
    if [ $is_pending = 1 ]; then
        skipped=$((skipped + 1))
        continue
    fi
    # The whole file compared, its last line break included.
    if ! change=$(clang-format --style=file "$f" | diff -u --label "$f" --label "$f (clang-format)" "$f" -); then
        n=$(grep -c '^-[^-]' <<<"$change" || true)
        n=$((n + $(grep -c '^-$' <<<"$change" || true)))
        echo "$f: $n lines off style"
        sed -n '3,14p' <<<"$change" | sed 's/^/    /'
        off=$((off + 1))
        lines=$((lines + n))
    fi
done

if [ $fix = 1 ]; then
    echo "clang-format $version: ${#files[@]} files, $off rewritten in the house style"
    exit 0
fi
echo "clang-format $version: ${#files[@]} files, $off off style ($lines lines), $skipped left for --fix in tools/format-pending.txt"
if [ $off -gt 0 ]; then
    echo "bash tools/dev format --fix rewrites them" >&2
    exit 1
fi
