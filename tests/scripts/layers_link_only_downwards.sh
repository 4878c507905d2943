#!/usr/bin/env bash
# Fails when a layer's library needs a symbol that only a layer above it defines: a call, a vtable or a
# static reached through a declaration written by hand, which the include check cannot see and which
# links only because the program links every layer.
# Usage: layers_link_only_downwards.sh <nm> <library>...   (the layers' libraries, lowest first)
# As a check of its own reading, each library must need some symbol that the one just below it
# defines, so an nm whose output this script no longer reads cannot pass for a clean tree.
set -euo pipefail

nm=$1
shift
libraries=("$@")
if [ ${#libraries[@]} -lt 2 ]; then
    echo "Fewer than two layers were given; the check itself is broken." >&2
    exit 2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Each library read once, all at once: "library:member: [address] type symbol" for its external
# symbols, defined or not.
readers=()
for i in "${!libraries[@]}"; do
    "$nm" -g -A "${libraries[i]}" > "$scratch/$i" &
    readers+=($!)
done
for reader in "${readers[@]}"; do
    if ! wait "$reader"; then
        echo "$nm could not read every library: ${libraries[*]}" >&2
        exit 2
    fi
done

names=$(printf '%s\n' "${libraries[@]##*/}")
files=()
for i in "${!libraries[@]}"; do
    files+=("$scratch/$i")
done
# Two passes over the same files: the first finds the lowest layer that defines each symbol, the
# second weighs every undefined one against it. c++filt turns the names in the report back into C++.
awk -v names="$names" '
    BEGIN { count = split(names, name, "\n") }
    FNR == 1 { file++; level = (file - 1) % count + 1 }
    NF < 3 { next }
    file <= count {
        if ($(NF - 1) !~ /^[Uwv]$/ && (!($NF in lowest) || level < lowest[$NF]))
            lowest[$NF] = level
        next
    }
    $(NF - 1) ~ /^[Uwv]$/ && ($NF in lowest) {
        if (lowest[$NF] == level - 1)
            reaches_below[level] = 1
        if (lowest[$NF] > level && !seen[level, $NF]++) {
            member = $1
            sub(/:$/, "", member)
            printf "%s needs %s, which only %s, a layer above %s, defines\n", member, $NF, name[lowest[$NF]], name[level]
            failures++
        }
    }
    END {
        for (level = 2; level <= count; level++) {
            if (!(level in reaches_below)) {
                printf "%s needs nothing that %s, the layer below it, defines: the symbols were not read; the check itself is broken\n", name[level], name[level - 1]
                failures++
            }
        }
        exit failures > 0
    }' "${files[@]}" "${files[@]}" > "$scratch/report" || status=$?
if [ "${status:-0}" -ne 0 ]; then
    c++filt < "$scratch/report" || cat "$scratch/report"
    exit 1
fi
echo "No layer's library needs a symbol that only a layer above it defines (${libraries[*]##*/})."
