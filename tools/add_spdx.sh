#!/usr/bin/env bash
# Every source file of the project says its licence in its first lines:
# SPDX-License-Identifier: GPL-3.0-or-later, in the comment style of its
# kind (after a #! line, an XML/HTML declaration or a roff preprocessor
# line, where the file has one).
#
#   tools/add_spdx.sh [SOURCE_DIR]           adds it to each source that lacks it
#   tools/add_spdx.sh --check [SOURCE_DIR]   lists those that lack it; exit 1 if any
#
# Adding is idempotent: a file that has the identifier is left as it is.
# Data (pictures, traces, seeds, glyph sheets, JSON) and documents (Markdown,
# the licence itself, debian/'s control files, the AppStream metadata, which
# is under its own metadata licence) are not sources here.
set -euo pipefail
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
cd "${1:-$(dirname "$0")/..}"

readonly tag='SPDX-License-Identifier: GPL-3.0-or-later'

# The sources, as paths from the top: every file of these kinds outside the
# build trees and the installed npm packages.
sources() {
  find . \( -path ./build -o -path ./.git -o -path './obj-*' -o -path '*/node_modules' \
    -o -path ./debian/tmp -o -path './debian/tikholes*' -o -path ./debian/.debhelper \) -prune \
    -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.py' -o -name '*.mjs' \
    -o -name '*.js' -o -name '*.html' -o -name '*.cmake' -o -name CMakeLists.txt -o -name '*.6' \
    -o -name '*.6.in' \
    -o -name '*.bash-completion' -o -name '*.desktop' -o -path ./debian/rules -o -path ./.ci/run \
    -o -path ./build.sh \) -print | sed 's|^\./||' | LC_ALL=C sort
}

# The comment line for a file, by its kind.
comment_for() {
  case $1 in
    *.cpp | *.h | *.js | *.mjs) echo "// $tag" ;;
    *.html) echo "<!-- $tag -->" ;;
    *.6 | *.6.in) echo ".\\\" $tag" ;;
    *) echo "# $tag" ;;
  esac
}

# Whether the file's first line must stay first: #!, <!DOCTYPE or <?xml,
# a roff preprocessor line ('\"), or the .TH of a man page (whose comment
# may follow it).
keeps_first_line() {
  local first
  IFS= read -r first <"$1" || true
  case $first in
    '#!'* | '<!DOCTYPE'* | '<!doctype'* | '<?xml'* | "'\\\""* | '.TH '*) return 0 ;;
    *) return 1 ;;
  esac
}

missing=()
while IFS= read -r file; do
  grep -q 'SPDX-License-Identifier' "$file" || missing+=("$file")
done < <(sources)

if [ "$check" -eq 1 ]; then
  if [ ${#missing[@]} -gt 0 ]; then
    echo "${#missing[@]} source files have no $tag (tools/add_spdx.sh adds it):"
    printf '  %s\n' "${missing[@]}"
    exit 1
  fi
  echo "every source file has $tag"
  exit 0
fi

for file in "${missing[@]}"; do
  line=$(comment_for "$file")
  mode=$(stat -c %a "$file")
  tmp=$(mktemp "$file.XXXXXX")
  if keeps_first_line "$file"; then
    { head -n 1 "$file"; printf '%s\n' "$line"; tail -n +2 "$file"; } >"$tmp"
  else
    { printf '%s\n' "$line"; cat "$file"; } >"$tmp"
  fi
  chmod "$mode" "$tmp"
  mv "$tmp" "$file"
done
echo "added $tag to ${#missing[@]} files"
