#!/usr/bin/env bash
# Installs the build into a fresh prefix with `cmake --install`, moves the tree elsewhere (the
# installed ddhost finds its libraries and the component relative to itself) and runs it from a
# folder of its own:
#   tests/install/smoke.sh CMAKE BUILD_DIR WORK_DIR
set -euo pipefail
cmake=$1 build=$2 work=$3
rm -rf "$work" && mkdir -p "$work/elsewhere"
work=$(cd "$work" && pwd)
"$cmake" --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/prefix"
prefix=$work/prefix
fail() { echo "install smoke: $*" >&2; exit 1; }

[ -x "$prefix/bin/ddhost" ] || fail "no bin/ddhost"
[ -f "$prefix/share/man/man1/ddhost.1" ] || fail "no manual page"
for doc in dump-format.md values-file.md method-script.md run-transcript.md snapshot-format.md; do
  [ -f "$prefix/share/doc/ddhost/$doc" ] || fail "no $doc in share/doc/ddhost"
done
# The component lives in its own folder, not beside the program.
ls "$prefix"/bin/*.so >/dev/null 2>&1 && fail "a library beside the program"
component=$(find "$prefix" -path '*/ddhost/*.so' | head -n 1)
[ -n "$component" ] || fail "no component in a ddhost library folder"

# Nothing of the user's, nothing of the build.
export XDG_DATA_HOME=$work/data-home DDC_REGISTRY=$work/registry
unset LD_LIBRARY_PATH
cd "$work/elsewhere"
"$prefix/bin/ddhost" --version >version.out || fail "--version failed: $(cat version.out)"
grep -q '^ddhost [0-9]' version.out || fail "--version names no host version: $(cat version.out)"
grep -q "^component DDCKRV_HVLTX0401 [0-9.]* " version.out || fail "--version names no component: $(cat version.out)"
grep -qF "$prefix/" version.out || fail "--version did not load the installed component: $(cat version.out)"
"$prefix/bin/ddhost" >main.out 2>main.err || fail "the main job failed: $(cat main.err)"
grep -q '^Uploaded ' main.out || fail "the main job uploaded nothing"
echo "install smoke: ok"
