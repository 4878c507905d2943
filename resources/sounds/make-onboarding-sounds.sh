#!/bin/sh
# Remakes the first-run sounds with sox: a two-note plucked chime (intro), a short falling blip
# (pop) and a rising two-tone (confirm), 16-bit mono WAV, peaks 3 dB below full scale.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 44100 -b 16 -c 1 "$tmp/a.wav" synth 0.7 pluck C5 fade q 0.005 0.7 0.5
sox -n -r 44100 -b 16 -c 1 "$tmp/b.wav" synth 0.7 pluck G5 fade q 0.005 0.7 0.5 pad 0.12
sox -m "$tmp/a.wav" "$tmp/b.wav" onboarding-intro.wav gain -n -3
sox -n -r 44100 -b 16 -c 1 onboarding-pop.wav synth 0.09 sine 900-400 fade q 0.003 0.09 0.06 gain -n -3
sox -n -r 44100 -b 16 -c 1 "$tmp/c.wav" synth 0.16 sine E5 fade q 0.004 0.16 0.1
sox -n -r 44100 -b 16 -c 1 "$tmp/d.wav" synth 0.3 sine A5 fade q 0.004 0.3 0.25
sox "$tmp/c.wav" "$tmp/d.wav" onboarding-confirm.wav gain -n -3
