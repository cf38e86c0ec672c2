#!/usr/bin/env bash
# Runs the 64-bit Windows build under Wine, as a Windows host would use it, against the Linux build:
#   tests/windows/wine_test.sh WINDOWS_BIN LINUX_BIN
# A fresh Wine prefix; the three files copied into a folder of their own; regsvr32; ddhost.exe items,
# dump and info compared with the Linux ddhost; HART-IP and a serial line (COM ports on pty pairs)
# both ways; regsvr32 /u removes every key. Any failure, Wine's
# own included, fails the test: it never passes without having run.
set -uo pipefail
win_bin=$(cd "$1" && pwd) linux_bin=$(cd "$2" && pwd)
wine=/usr/lib/wine/wine64  # never the 32-bit loader these machines cannot run

fail() { echo "FAIL (Windows under Wine): $*" >&2; exit 1; }
step() { echo "-- $*"; }

[ -x "$wine" ] || fail "$wine is missing: Wine cannot run (install wine64)"
for f in ddhost.exe DDCKRV_HVLTX0401.dll HostTypes.dll; do [ -f "$win_bin/$f" ] || fail "$win_bin/$f was not built"; done
[ -x "$linux_bin/ddhost" ] || fail "$linux_bin/ddhost (the Linux reference) was not built"

work=$(mktemp -d)
# The Linux main job keeps its uploads in the device store: this one, not the user's.
export XDG_DATA_HOME=$work/data-home
: >"$work/stdin"
sims=()
trap '[ ${#sims[@]} -eq 0 ] || kill "${sims[@]}" 2>/dev/null; WINEPREFIX=$work/prefix timeout 20 /usr/lib/wine/wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY

step "starting a fresh Wine prefix"
start=$(date +%s)
timeout 300 "$wine" wineboot --init >"$work/wineboot.log" 2>&1 || {
  tail -20 "$work/wineboot.log" >&2
  fail "Wine could not start (wineboot --init failed or took more than 300 s)"
}
echo "   wineboot took $(( $(date +%s) - start )) s"

# Only these three files: the runtime is linked in statically.
dir=$WINEPREFIX/drive_c/ddc
mkdir -p "$dir" && cp "$win_bin"/{ddhost.exe,DDCKRV_HVLTX0401.dll,HostTypes.dll} "$dir/"
winexe() { timeout 600 "$wine" 'C:\ddc\ddhost.exe' "$@"; }
crlf() { tr -d '\r'; }

clsid_ki='{6F35E912-67CF-43D9-9556-66C24D3405CC}'
clsid_dm='{86AAAE99-5E82-465E-968C-85FF21C84AC2}'
libid='{9F971141-F400-4DDF-A388-C6B691C5AEE3}'
keys=("HKCR\\CLSID\\$clsid_ki" "HKCR\\CLSID\\$clsid_dm" "HKCR\\TypeLib\\$libid"
      "HKCR\\DDCKRV_HVLTX0401.KernelInformation" "HKCR\\DDCKRV_HVLTX0401.DDDataModel")
# Wine's output goes to files, never into a pipe: a Wine helper it starts in the background (such as
# its desktop process) inherits the pipe and would hold it open long after the program ended.
query() { timeout 120 "$wine" reg query "$@" >"$work/query.raw" 2>/dev/null; crlf <"$work/query.raw"; }

step "ddhost.exe before registration: the class is unknown"
winexe items >"$work/unreg.out" 2>"$work/unreg.err" && fail "ddhost.exe created the component before it was registered"
grep -q "not registered" "$work/unreg.err" || { cat "$work/unreg.err" >&2; fail "no 'not registered' message before regsvr32"; }

step "regsvr32"
timeout 120 "$wine" regsvr32 /s 'C:\ddc\DDCKRV_HVLTX0401.dll' || fail "regsvr32 failed"
timeout 120 "$wine" regsvr32 /s 'C:\ddc\DDCKRV_HVLTX0401.dll' || fail "regsvr32 failed the second time"
for clsid in "$clsid_ki" "$clsid_dm"; do
  out=$(query "HKCR\\CLSID\\$clsid\\InprocServer32")
  grep -Eq 'REG_SZ +C:\\ddc\\DDCKRV_HVLTX0401\.dll$' <<<"$out" || { echo "$out" >&2; fail "InprocServer32 of $clsid is not the DLL's full path"; }
  grep -Eq 'ThreadingModel +REG_SZ +Apartment$' <<<"$out" || { echo "$out" >&2; fail "ThreadingModel of $clsid is not Apartment"; }
done
out=$(query "HKCR\\TypeLib\\$libid\\1.0\\0\\win64")
grep -q 'C:\\ddc\\DDCKRV_HVLTX0401.dll' <<<"$out" || { echo "$out" >&2; fail "the type library key does not name the DLL"; }

# The Windows build carries no device store: the closing read "as left" of a shell that wrote is
# the Linux build's alone.
without_store() { perl -0pi -e 's/The session wrote to the device: reading it as left\.\n.*\z//s' "$1"; }

compare() {  # name, Linux arguments = Windows arguments; both run in the DLL's folder, stdin from $work/stdin
  local name=$1; shift
  (cd "$dir" && "$linux_bin/ddhost" --component "$linux_bin/DDCKRV_HVLTX0401.so" "$@" <"$work/stdin") >"$work/$name.linux" 2>&1 ||
    fail "Linux ddhost $* failed"
  [ -z "${linux_filter:-}" ] || "$linux_filter" "$work/$name.linux"
  local rc=0
  (cd "$dir" && winexe "$@" <"$work/stdin") >"$work/$name.raw" 2>&1 || rc=$?
  crlf <"$work/$name.raw" >"$work/$name.windows"
  [ "$rc" -eq 0 ] || { tail -5 "$work/$name.windows" >&2; fail "ddhost.exe $* failed"; }
  cmp -s "$work/$name.linux" "$work/$name.windows" || {
    diff "$work/$name.linux" "$work/$name.windows" | head -20 >&2
    fail "ddhost.exe $* differs from the Linux ddhost"
  }
  echo "   ddhost.exe ${*:-(the main job)}: same as Linux ($(wc -c <"$work/$name.linux") bytes)"
}
step "ddhost.exe through CoCreateInstance, compared with the Linux ddhost"
compare items items
compare dump-default dump --json
compare dump-volume dump --json --set volume_measurement=1 --set volume_flow=12.5
compare dump-service dump --json --set hardware_revision=3 --set code_entry=6173 --set assign_iout_2=1
compare dump-fout dump --json --set hardware_revision=1 --set operation_mode=1 --set density_calculation=1

step "the main job, menus, a method run and a piped shell, against the built-in simulated device"
compare main-job
compare menu menu
cat >"$dir/loop.json" <<'JSON'
{"answers": ["ok", 0, "ok", 3, "ok", "ok"], "responses": {"40": [0, 0, 0]}, "language": "de"}
JSON
compare run run loop_test --script loop.json --json --all-events
printf 'show tag\nedit tag\nFT-202\nshow tag\nrun loop_test\n\n1\n\n4\n\n\nquit\n' >"$work/stdin"
linux_filter=without_store compare shell shell
: >"$work/stdin"

step "HART-IP both ways: ddhost.exe against the Linux ddhost sim, the Linux ddhost against ddhost.exe sim"
start_sim() {  # log, command...: starts a simulated device on a free port and sets $port to it
  local log=$1; shift
  "$@" sim --listen 127.0.0.1:0 --lifetime 300 >"$log" 2>&1 &
  sims+=($!)
  for _ in $(seq 150); do
    port=$(crlf <"$log" | sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\) .*/\1/p')
    [ -n "$port" ] && return 0
    sleep 0.2
  done
  cat "$log" >&2
  return 1
}
start_sim "$work/linux-sim.log" "$linux_bin/ddhost" || fail "the Linux ddhost sim did not start"
linux_port=$port
start_sim "$work/windows-sim.log" winexe || fail "ddhost.exe sim did not start"
windows_port=$port
for scheme in hart-ip hart-ip+udp; do
  compare "main-$scheme" --device "$scheme://127.0.0.1:$linux_port"
  "$linux_bin/ddhost" --component "$linux_bin/DDCKRV_HVLTX0401.so" --device "$scheme://127.0.0.1:$windows_port" 2>&1 |
    sed "s/127\.0\.0\.1:$windows_port/127.0.0.1:$linux_port/" >"$work/main-$scheme.from-windows-sim"
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "the Linux ddhost could not use ddhost.exe sim over $scheme"
  cmp -s "$work/main-$scheme.linux" "$work/main-$scheme.from-windows-sim" || {
    diff "$work/main-$scheme.linux" "$work/main-$scheme.from-windows-sim" | head -20 >&2
    fail "the main job against ddhost.exe sim over $scheme differs from the one against the Linux sim"
  }
  echo "   the Linux ddhost against ddhost.exe sim over $scheme: the same main job"
done
kill "${sims[@]}" 2>/dev/null
wait "${sims[@]}" 2>/dev/null
sims=()

step "a serial line both ways, over pty pairs: ddhost.exe through COM5 against the Linux ddhost sim --serial, the Linux ddhost against ddhost.exe sim --serial on COM6"
# Wine maps comN to the Unix device its prefix's dosdevices names: here one end of a socat pty pair.
pty_pair() {  # device end, host end
  socat pty,raw,echo=0,link="$1" pty,raw,echo=0,link="$2" >/dev/null 2>&1 &
  sims+=($!)
  for _ in $(seq 100); do [ -e "$1" ] && [ -e "$2" ] && return 0; sleep 0.1; done
  return 1
}
serving() {  # log: waits for the simulated device's first line
  for _ in $(seq 150); do grep -q '^serving on serial port' <(crlf <"$1") && return 0; sleep 0.2; done
  cat "$1" >&2
  return 1
}
pty_pair "$work/linux-dev" "$work/windows-host" && pty_pair "$work/windows-dev" "$work/linux-host" || fail "socat made no pty pair"
ln -sf "$work/windows-host" "$WINEPREFIX/dosdevices/com5"
ln -sf "$work/windows-dev" "$WINEPREFIX/dosdevices/com6"
"$linux_bin/ddhost" sim --serial "$work/linux-dev" --devices 2 --lifetime 300 >"$work/linux-serial-sim.log" 2>&1 &
sims+=($!)
winexe sim --serial COM6 --devices 2 --lifetime 300 >"$work/windows-serial-sim.log" 2>&1 &
sims+=($!)
serving "$work/linux-serial-sim.log" || fail "the Linux ddhost sim --serial did not start"
serving "$work/windows-serial-sim.log" || fail "ddhost.exe sim --serial COM6 did not start"
grep -q 'serving on serial port COM6 (2 devices' <(crlf <"$work/windows-serial-sim.log") || fail "ddhost.exe sim does not serve COM6"
serial_compare() {  # name, arguments after the device; stdin from $work/stdin
  # Progress lines come by time, and the line's time differs: they are left out.
  local name=$1 progress='/^upload: [0-9]*\/[0-9]* commands so far$/d'; shift
  (cd "$dir" && winexe --device serial:COM5 "$@" <"$work/stdin") >"$work/$name.raw" 2>&1 || { crlf <"$work/$name.raw" | tail -5 >&2; fail "ddhost.exe --device serial:COM5 $* failed"; }
  crlf <"$work/$name.raw" | sed -e 's/serial port COM5/serial port P/' -e "$progress" >"$work/$name.windows"
  "$linux_bin/ddhost" --component "$linux_bin/DDCKRV_HVLTX0401.so" --device "serial:$work/linux-host" "$@" <"$work/stdin" 2>&1 |
    sed -e "s|serial port $work/linux-host|serial port P|" -e "$progress" >"$work/$name.linux"
  [ "${PIPESTATUS[0]}" -eq 0 ] || { tail -5 "$work/$name.linux" >&2; fail "the Linux ddhost could not use ddhost.exe sim on COM6 ($*)"; }
  [ -z "${linux_filter:-}" ] || "$linux_filter" "$work/$name.linux"
  cmp -s "$work/$name.linux" "$work/$name.windows" || {
    diff "$work/$name.linux" "$work/$name.windows" | head -20 >&2
    fail "over the serial line, ddhost.exe $* differs from the Linux ddhost"
  }
  echo "   ${*:-the main job} over the serial line: the same both ways ($(wc -l <"$work/$name.linux") lines)"
}
serial_compare serial-main
serial_compare serial-scan scan
printf 'edit tag\nFT-303\nshow tag\nquit\n' >"$work/stdin"
linux_filter=without_store serial_compare serial-shell shell
: >"$work/stdin"
grep -q 'FT-303' "$work/serial-shell.windows" || fail "the shell's edit over COM5 did not show the new tag"
kill "${sims[@]}" 2>/dev/null
wait "${sims[@]}" 2>/dev/null
sims=()

step "ddhost.exe info: identity and the resources as Windows reads them from the file"
# Paths differ by platform. The type library's imports are not readable through the platform's API,
# so neither they nor the size of the type library's description (which counts them) are compared.
strip_paths() {
  grep -Ev '^(Component |  ServerPath: |  imports )' | sed -E 's/^(  TYPELIB 1 .*): [0-9]+ bytes$/\1/' | LC_ALL=C sort
}
"$linux_bin/ddhost" --component "$linux_bin/DDCKRV_HVLTX0401.so" info --icons "$work/icons" | grep -v '^  wrote ' |
  strip_paths >"$work/info.linux" || fail "Linux ddhost info failed"
winexe info --icons 'C:\ddc\icons' >"$work/info.raw" 2>&1 || { tail -5 "$work/info.raw" >&2; fail "ddhost.exe info failed"; }
sed -i '/^  wrote /d' "$work/info.raw"
crlf <"$work/info.raw" | strip_paths >"$work/info.windows"
diff "$work/info.linux" "$work/info.windows" >&2 || fail "ddhost.exe info differs from the Linux ddhost"
grep -q '^  ServerPath: "C:\\\\ddc"$' <(crlf <"$work/info.raw") || fail "ServerPath is not the DLL's folder"
grep -q '^  OLESelfRegister: ""$' <(crlf <"$work/info.raw") || fail "no OLESelfRegister value"
# The pictures made from the icon resources hold the same pixels as the Linux build's.
for icon in ManufacturerIcon DeviceIcon; do
  cmp -s "$work/icons/$icon.bmp" "$dir/icons/$icon.bmp" || fail "$icon differs from the Linux build's picture"
done
echo "   info and both icons: same as Linux"

step "regsvr32 /u"
timeout 120 "$wine" regsvr32 /u /s 'C:\ddc\DDCKRV_HVLTX0401.dll' || fail "regsvr32 /u failed"
for k in "${keys[@]}"; do
  timeout 120 "$wine" reg query "$k" >/dev/null 2>&1 && fail "$k is still there after regsvr32 /u"
done
winexe items >/dev/null 2>"$work/after.err" && fail "ddhost.exe still created the component after regsvr32 /u"
grep -q "not registered" "$work/after.err" || { cat "$work/after.err" >&2; fail "no 'not registered' message after regsvr32 /u"; }
echo "   every key removed; the class is no longer found"
echo "PASS (Windows under Wine)"
