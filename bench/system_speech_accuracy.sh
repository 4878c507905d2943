#!/usr/bin/env bash
# Word error rate of System Speech on the LibriVox clips of Debian's pocketsphinx-testdata: through
# our route (the capture's 48 kHz float recording, its 16-bit conversion, our recognizer layer and
# resampling) beside PocketSphinx's own decoding of the same clips. A worse figure for our route
# means our audio path damages the signal.
# Usage: bench/system_speech_accuracy.sh [build folder]
set -euo pipefail

build=${1:-build}
clips=/usr/share/pocketsphinx/test/data/librivox
model=/usr/share/pocketsphinx/model/en-us
tool="$build/bench/bench_system_speech_transcribe"
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

: > "$work/ours.txt"
: > "$work/reference-decoder.txt"
for wav in "$clips"/*.wav; do
    id=$(basename "$wav" .wav)
    # What capture records and conversion hands the recognizer: 48 kHz float, then 16-bit CAF.
    sox "$wav" -r 48000 -e floating-point -b 32 "$work/$id.capture.wav"
    sox "$work/$id.capture.wav" -e signed-integer -b 16 "$work/$id.caf"
    pocketsphinx_continuous -infile "$wav" -hmm "$model/en-us" -lm "$model/en-us.lm.bin" \
        -dict "$model/cmudict-en-us.dict" -logfn /dev/null 2>/dev/null | tr -s ' \n' ' ' | sed "s/\$/ ($id)\n/" \
        >> "$work/reference-decoder.txt"
done
"$tool" "$work"/*.caf | sed 's/(\(.*\))$/(\1)/' > "$work/ours.txt"

python3 - "$clips/transcription" "$work/ours.txt" "$work/reference-decoder.txt" <<'PY'
import re, sys

def read(path):
    out = {}
    for line in open(path):
        m = re.match(r"^(.*)\(([^()]*)\)\s*$", line.strip())
        if m:
            words = [w for w in m.group(1).lower().split() if w not in ("<s>", "</s>")]
            out[m.group(2)] = words
    return out

def distance(ref, hyp):
    row = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        prev, row[0] = row[0], i
        for j, h in enumerate(hyp, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (r != h))
    return row[-1]

truth = read(sys.argv[1])
for label, path in (("our route", sys.argv[2]), ("pocketsphinx_continuous", sys.argv[3])):
    hyps = read(path)
    errors = sum(distance(words, hyps.get(fid, [])) for fid, words in truth.items())
    total = sum(len(words) for words in truth.values())
    print(f"{label:24s} WER {100.0 * errors / total:5.1f}%  ({errors} errors in {total} words)")
PY
