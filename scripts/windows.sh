#!/usr/bin/env bash
# The Windows build in one command: cross-builds the component DLL, HostTypes.dll and ddhost.exe
# for 64-bit Windows (build-win64/bin) and 32-bit Windows (build-win32/bin, build only: these
# machines cannot run 32-bit code), checks both export tables, then runs the 64-bit build under Wine
# against the Linux build (tests/windows/wine_test.sh). Installs what it needs from Debian's packages.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

pkgs=(cmake ninja-build g++ nlohmann-json3-dev libcli11-dev libfmt-dev libboost-dev
      g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64 wine64)
missing=()
for p in "${pkgs[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  if ! { "${sudo_cmd[@]}" apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null; }; then
    echo "FAIL (Windows): cannot install ${missing[*]}" >&2
    exit 1
  fi
fi

start=$(date +%s)
component=$(sed -n 's/^set(DDC_COMPONENT \([A-Za-z0-9_]*\))$/\1/p' cmake/identity.cmake)
for flavour in win64:x86_64 win32:i686; do
  dir=build-${flavour%%:*} arch=${flavour##*:}
  echo "== cross build for $arch (${dir})"
  toolchain=()  # only when configuring afresh: a configured folder keeps its own
  [ -f "$dir/CMakeCache.txt" ] || toolchain=(--toolchain "cmake/mingw-w64-$arch.cmake")
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDDC_BUILD_TESTS=OFF "${toolchain[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # Exactly the four entry points leave the component, undecorated, on both flavours.
  exports=$("$arch-w64-mingw32-objdump" -p "$dir/bin/$component.dll" |
            sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^\t\[/ {print $3}' | tr '\n' ' ')
  if [ "$exports" != "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ]; then
    echo "FAIL (Windows): $arch DLL exports '$exports'" >&2
    exit 1
  fi
  echo "   $arch exports: $exports"
done

# The Linux build is the reference the Windows one must match.
if [ ! -x build/bin/ddhost ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j "$jobs" --target ddhost
echo "== cross builds done in $(( $(date +%s) - start )) s"

tests/windows/wine_test.sh build-win64/bin build/bin
echo "== Windows step done in $(( $(date +%s) - start )) s"
