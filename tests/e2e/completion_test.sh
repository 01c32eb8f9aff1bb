#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bash completion (dist/tikholes.bash-completion) offers every option
# that `tikholes --help` and `tikholes import --help` list, the values of
# --record-size that --help names, and the subcommand.
#
#   completion_test.sh SOURCE_DIR PROGRAM IMPORT_PROGRAM
# Exit 77 (skipped) when bash-completion is not installed.
set -euo pipefail
source_dir=$1
program=$2
import_program=$3

framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "skipped: bash-completion is not installed"; exit 77; }
# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$source_dir/dist/tikholes.bash-completion"

# What completing the last word of the command line offers, one a line.
complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _tikholes tikholes "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

failed=0
expect() {
  local what=$1 want=$2 got=$3
  if [ "$want" != "$got" ]; then
    echo "FAILED: $what"
    echo "  want: $(tr '\n' ' ' <<<"$want")"
    echo "  got:  $(tr '\n' ' ' <<<"$got")"
    failed=1
  fi
}

expect "--record-s completes to --record-size" "--record-size" "$(complete_line tikholes --record-s)"
sizes=$("$program" --help | sed -n 's/.*--record-size WxH *The recording.s size: \([0-9x|]*\).*/\1/p' | tr '|' '\n' | sort)
[ -n "$sizes" ] || { echo "FAILED: --help names no recording sizes"; failed=1; }
expect "--record-size offers the sizes --help names" "$sizes" "$(complete_line tikholes --record-size '')"
expect "--record-size 6 offers the sizes from 6" "$(grep '^6' <<<"$sizes")" \
  "$(complete_line tikholes --record-size 6)"

# Every option --help lists (hidden ones are not listed, nor offered).
options_of() { "$@" --help | grep -o '^  \(-h,\)\{0,1\}--[a-z-]*' | sed 's/^ *-h,//; s/^ *//' | sort -u; }
expect "every option of tikholes --help" "$(options_of "$program")" "$(complete_line tikholes --)"
expect "every option of tikholes import --help" "$(options_of "$import_program")" \
  "$(complete_line tikholes import --)"
expect "the subcommand" "import" "$(complete_line tikholes im)"
expect "--scale's modes" "$(printf '%s\n' integer nearest sharp)" "$(complete_line tikholes --scale '')"
expect "--graphics's modes" "$(printf '%s\n' auto cells kitty sixel)" \
  "$(complete_line tikholes --graphics '')"
expect "--subtitles's languages" "$(printf '%s\n' en off ru)" "$(complete_line tikholes --subtitles '')"

[ "$failed" -eq 0 ] && echo "the completion offers every option"
exit "$failed"
