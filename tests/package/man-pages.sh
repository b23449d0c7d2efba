#!/usr/bin/env bash
# Checks the manual pages as the build installs them (version filled in):
# each renders without a warning from man or groff, and each tool's page
# describes every option that the tool's --help names.
#
# Usage: tests/package/man-pages.sh MANDIR PAGE-WITHOUT-TOOL... -- TOOL...
#   MANDIR holds NAME.1 for every page; each TOOL's page is MANDIR/$(basename TOOL).1.
set -euo pipefail

fail() { echo "man pages: FAILED: $*" >&2; exit 1; }
command -v man >/dev/null || fail "'man' not found (package man-db); run scripts/install-deps.sh"

mandir="$1"; shift
pages=(); tools=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do pages+=("$mandir/$1.1"); shift; done
[ $# -gt 0 ] && shift
for tool in "$@"; do tools+=("$tool"); pages+=("$mandir/$(basename "$tool").1"); done
[ "${#tools[@]}" -gt 0 ] || fail "no tool given"

render() { LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -E UTF-8 -l "$1"; }

for page in "${pages[@]}"; do
  [ -f "$page" ] || fail "no page $page"
  warnings=$(render "$page" 2>&1 >/dev/null) || fail "$page does not render: $warnings"
  [ -z "$warnings" ] || fail "$page: $warnings"
  name=$(basename "$page" .1)
  render "$page" 2>/dev/null | grep -qE "^ +$name - " || fail "$page: the NAME section does not start with '$name - '"
done

for tool in "${tools[@]}"; do
  page="$mandir/$(basename "$tool").1"
  help=$("$tool" --help) || fail "$tool --help ended with status $?"
  text=$(render "$page")
  # options as the help names them: -x or --word after a blank, bracket, bar or comma
  options=$(grep -oE '(^|[][ ,|])--?[a-zA-Z][a-zA-Z0-9-]*' <<<"$help" | sed -E 's/^[][ ,|]//' | sort -u)
  [ -n "$options" ] || fail "$tool --help names no option"
  for option in $options; do
    grep -qE -- "(^|[^a-zA-Z0-9-])$option([^a-zA-Z0-9-]|\$)" <<<"$text" ||
      fail "$page does not describe $option (which '$(basename "$tool") --help' names)"
  done
  echo "$(basename "$page"): $(wc -w <<<"$options") options of --help described"
done
echo "man pages: ${#pages[@]} pages render without warnings"
