#!/usr/bin/env bash
# Whole-process conversion of the benchmark's 6000 x 4000 JPEG to BMP: pictavo-cli against
# djpeg -bmp. Run bench_codecs first (it writes /tmp/pictavo-bench.jpg).
# usage: cli_vs_djpeg.sh [path/to/pictavo-cli]
set -euo pipefail
cli=${1:-build/codecs/app/cli/pictavo-cli}
jpeg=/tmp/pictavo-bench.jpg
[ -f "$jpeg" ] || { echo "run bench_codecs first to make $jpeg" >&2; exit 1; }
if command -v hyperfine >/dev/null; then
    hyperfine --warmup 2 --runs 15 --export-json /tmp/pictavo-cli-vs-djpeg.json \
        "$cli convert $jpeg /tmp/pictavo-cli-out.bmp" \
        "djpeg -bmp -outfile /tmp/pictavo-djpeg-out.bmp $jpeg"
    python3 -c '
import json, sys
r = json.load(open("/tmp/pictavo-cli-vs-djpeg.json"))["results"]
ours, ref = r[0]["median"] * 1000, r[1]["median"] * 1000
print(f"median: pictavo-cli {ours:.1f} ms, djpeg -bmp {ref:.1f} ms, ratio {ours / ref:.3f} (goal <= 1)")'

else
    # A plain timing loop: the median of 15 runs each.
    median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
    run() { for i in $(seq 15); do s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N); echo $(((e - s) / 1000000)); done | median; }
    ours=$(run "$cli" convert "$jpeg" /tmp/pictavo-cli-out.bmp)
    ref=$(run djpeg -bmp -outfile /tmp/pictavo-djpeg-out.bmp "$jpeg")
    echo "pictavo-cli ${ours} ms, djpeg -bmp ${ref} ms, ratio $(awk "BEGIN {print $ours / $ref}")"
fi
rm -f /tmp/pictavo-cli-out.bmp /tmp/pictavo-djpeg-out.bmp
