#!/usr/bin/env bash
# Validates the built LV2 bundle's Turtle files against the LV2 schemas with
# sord_validate (Debian's sordi), as LV2's own tools check a bundle: every
# property used must be defined, of the right domain and range. No error is
# allowed.
#
# Usage: lv2_validate.sh BUNDLE
# Exits 77 when sord_validate or the LV2 schemas (lv2-dev) are not installed,
# so CTest reports the test as skipped.

set -u

bundle=$1

if ! command -v sord_validate >/dev/null 2>&1; then
    echo "SKIP: sord_validate is not installed (sordi)"
    exit 77
fi
# The schemas of the LV2 specification as lv2-dev installs them; other
# plug-ins' bundles in the same folders are not part of them.
mapfile -t schemas < <(dpkg-query -L lv2-dev 2>/dev/null | grep '\.ttl$')
if [ ${#schemas[@]} -eq 0 ]; then
    echo "SKIP: the LV2 schemas are not installed (lv2-dev)"
    exit 77
fi
shopt -s nullglob
files=("$bundle"/*.ttl)
[ -f "$bundle/manifest.ttl" ] && [ ${#files[@]} -ge 2 ] || { echo "FAIL: no LV2 bundle at $bundle"; exit 1; }

report=$(sord_validate "${schemas[@]}" "${files[@]}" 2>&1)
status=$?
summary=$(printf '%s\n' "$report" | grep '^Found ' | tail -n 1)
expected="Found 0 errors among $((${#schemas[@]} + ${#files[@]})) files"
if [ "$status" -ne 0 ] || [ "${summary%% (*}" != "$expected" ]; then
    printf '%s\n' "$report"
    echo "FAIL: sord_validate over ${files[*]##*/}: '$summary' (status $status), expected '$expected'"
    exit 1
fi
echo "PASS: ${files[*]##*/} validate against ${#schemas[@]} LV2 schema files: $summary"
