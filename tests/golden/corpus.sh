#!/usr/bin/env bash
# Records the golden corpus of the component's behaviour, to compare before and after a refactor:
#   tests/golden/corpus.sh BIN_DIR OUT_DIR [SETS]
# BIN_DIR holds ddhost, the component and golden_value_sets. For SETS generated value sets (300 by
# default): the JSON dump of every item and the menu tree; every method run with a few scripts, with
# and without a device; the main job, items and info. OUT_DIR/SHA256SUMS lists every output (status,
# stdout and stderr), so two corpora compare with `diff A/SHA256SUMS B/SHA256SUMS`; the outputs
# themselves stay beside it to look into what differs.
set -euo pipefail
bin=$(cd "$1" && pwd) out=$2 sets=${3:-300}
ddhost=$bin/ddhost
rm -rf "$out" && mkdir -p "$out/values" "$out/scripts" "$out/runs"
out=$(cd "$out" && pwd)
# The main job keeps its uploads in the device store: this one, not the user's.
export XDG_DATA_HOME=$out/data-home

record() {  # name, ddhost arguments...: status, stdout and stderr of one run in OUT_DIR/runs/name
  local name=$1; shift
  local status=0
  (cd "$out" && "$ddhost" "$@" </dev/null >"runs/$name.out" 2>"runs/$name.err") || status=$?
  echo "$status" >"$out/runs/$name.status"
}
bin_neutral() {  # the corpus must not depend on where the build lives
  sed -i "s|$bin|BIN_DIR|g" "$out/runs/$1.out" "$out/runs/$1.err"
}

"$ddhost" items --kind variable >"$out/variables.txt"
"$bin/golden_value_sets" "$out/values" "$sets" <"$out/variables.txt"

echo "corpus: info, items, main job"
record info info && bin_neutral info
record items items
record main main
record menu-default menu
record dump-default dump --json

echo "corpus: $sets value sets (dump and menus)"
n=0
for v in "$out"/values/set_*.json; do
  s=$(basename "$v" .json)
  record "dump-$s" dump --json --values "values/$s.json"
  record "menu-$s" menu --values "values/$s.json"
  n=$((n + 1))
  [ $((n % 50)) -ne 0 ] || echo "  $n of $sets"
done

echo "corpus: every method with each script"
oks=$(printf '"ok",%.0s' $(seq 40)); oks=${oks%,}
nums=$(seq -s, 0 39)
cat >"$out/scripts/ok.json" <<JSON
{"answers": [$oks]}
JSON
cat >"$out/scripts/abort.json" <<'JSON'
{"answers": ["abort", "abort", "abort"]}
JSON
cat >"$out/scripts/numbers.json" <<JSON
{"answers": [$nums], "language": "de"}
JSON
cat >"$out/scripts/loop.json" <<'JSON'
{"answers": ["ok", 0, "ok", 3, "ok", "ok"], "responses": {"40": [0, 0, 0]}, "language": "de"}
JSON
cat >"$out/scripts/refusals.json" <<JSON
{"answers": [$oks], "responses": {"38": [6], "40": [5, 5, 0], "6": [7], "17": [7], "18": [7]}}
JSON
"$ddhost" items --kind method | cut -d' ' -f1 >"$out/methods.txt"
while read -r m; do
  for s in ok abort numbers loop refusals; do
    record "run-$m-$s" run "$m" --script "scripts/$s.json" --json --all-events
    record "run-$m-$s-none" run "$m" --device none --script "scripts/$s.json" --json --all-events
  done
  for v in values/set_0000 values/set_0001 values/set_0002; do
    record "run-$m-ok-$(basename $v)" run "$m" --device none --values "$v.json" --script scripts/ok.json --json --all-events
  done
  record "run-$m-in-abort" run "$m" --in-abort --script scripts/ok.json --json --all-events
done <"$out/methods.txt"

(cd "$out" && find runs -type f | LC_ALL=C sort | xargs sha256sum) >"$out/SHA256SUMS"
echo "corpus: $(wc -l <"$out/SHA256SUMS") outputs in $out/SHA256SUMS"
