#!/usr/bin/env bash
# scripts/setup installs node_modules as the user who owns the checkout, also when run as root (under
# sudo), and as root in a checkout root owns. It runs on a copy of the checkout's setup files with
# stand-ins for dpkg-query (every package installed) and npm (which notes who ran it), so nothing is
# installed. Without root only the plain case can be shown.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

mkdir "$work/bin"
printf '#!/bin/sh\nprintf "install ok installed"\n' > "$work/bin/dpkg-query"
# Like npm, it keeps a cache in HOME and fails where it cannot.
printf '#!/bin/sh\nmkdir -p "$HOME/.npm" node_modules && id -un > node_modules/installed-by\n' > "$work/bin/npm"
chmod 755 "$work/bin/dpkg-query" "$work/bin/npm"

failures=0
# checkout_owner, what an earlier run as root left (fresh: nothing; leftover: node_modules; partial: a
# file in the owner's node_modules): the user expected to own it.
run_case() {
    local owner=$1 leftover=$2
    local checkout="$work/check out $owner-$leftover"
    mkdir -p "$checkout/scripts"
    cp "$source_dir/scripts/setup" "$checkout/scripts/"
    echo "{\"lockfileVersion\": 3, \"case\": \"$owner\"}" > "$checkout/package-lock.json"
    if [ "$leftover" != fresh ]; then
        mkdir "$checkout/node_modules"
        echo old > "$checkout/node_modules/.sayloren-installed-lock"
    fi
    chown -R "$owner:" "$checkout"
    case $leftover in
        leftover) chown -R root: "$checkout/node_modules" ;;
        partial) chown root: "$checkout/node_modules/.sayloren-installed-lock" ;;
    esac
    PATH="$work/bin:$PATH" "$checkout/scripts/setup" > /dev/null || true
    local ran owners
    ran=$(cat "$checkout/node_modules/installed-by" 2> /dev/null || echo "(npm failed)")
    owners=$(find "$checkout/node_modules" -printf '%u\n' | sort -u | tr '\n' ' ')
    if [ "$ran" != "$owner" ] || [ "$owners" != "$owner " ]; then
        echo "FAILED: checkout of $owner ($leftover): npm ran as $ran; node_modules belongs to: $owners"
        failures=$((failures + 1))
    else
        echo "ok: checkout of $owner ($leftover)"
    fi
}

me=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
    run_case nobody fresh
    run_case nobody leftover
    run_case nobody partial
    run_case root fresh
else
    run_case "$me" fresh
fi
exit $((failures > 0))
