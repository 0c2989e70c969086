#!/usr/bin/env bash
# The manual page: groff formats it without a single warning (every warning
# class on, as `man -l` would show them), and it has a section for every
# tool that `cantorelle --help` lists, so that a new tool is not left out.
# Usage: ManPageTest.sh MAN_PAGE PROGRAM
set -uo pipefail
page="$1"
program="$2"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

command -v groff >/dev/null || { echo "FAIL: groff is missing (scripts/setup.sh installs it)" >&2; exit 1; }

# groff ends with status 0 after a warning: what it says is the verdict.
warnings="$(groff -man -ww -z "$page" 2>&1)" || fail "groff failed on $page"
[ -z "$warnings" ] || fail "groff warns about $page:"$'\n'"$warnings"
# What a reader sees: man's own formatting, at a narrow terminal width.
shown="$(MANWIDTH=60 man --warnings -l "$page" 2>"${TMPDIR:-/tmp}/cantorelle-man-$$.err")"
warnings="$(cat "${TMPDIR:-/tmp}/cantorelle-man-$$.err")"
rm -f "${TMPDIR:-/tmp}/cantorelle-man-$$.err"
[ -z "$warnings" ] || fail "man -l warns:"$'\n'"$warnings"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS "EXIT STATUS" ENVIRONMENT FILES; do
  grep -q "^$section\$" <<<"$shown" || fail "no $section section"
done

# Every tool of the usage text ("  cantorelle NAME ...") has its own section.
tools="$("$program" --help | sed -n 's/^  cantorelle \([a-z][a-z]*\) .*/\1/p' | sort -u)"
[ -n "$tools" ] || fail "cantorelle --help lists no tool"
for tool in $tools; do
  grep -q "^\.SS \"cantorelle $tool " "$page" || fail "no section for 'cantorelle $tool'"
done
# And every key the window answers to has an entry of the Keys list (the
# line after each .TP there names the key; \e is groff's backslash).
keys="$(awk '/^\.SS Keys/ { on = 1; next } /^\.S[HS]/ { on = 0 } on && tp { print } { tp = on && /^\.TP/ }' "$page")"
for key in Space '+' '\-' '[' ']' '\e' Ctrl+O Ctrl+S Ctrl+P Left Right Up Down Escape; do
  grep -qF -- "$key" <<<"$keys" || fail "the key $key has no entry under Keys"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "the manual page formats cleanly and covers the tools: $(echo $tools)"
