#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the whole tree (program, tools, tests, benchmarks) with GCC and clang in
# every build type, warnings not fatal, and counts the warnings of each build.
# "None" is the packager's build: CMAKE_BUILD_TYPE=None with Debian's flags
# from dpkg-buildflags. Exits 1 when any build warns or fails.
#   scripts/build-matrix.sh [OUT_DIR]      (default: build-matrix/)
#   MATRIX="gcc:Release clang:Debug" scripts/build-matrix.sh   (a subset)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-$root/build-matrix}")"
mkdir -p "$out"
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
matrix=${MATRIX:-"gcc:Debug gcc:Release gcc:RelWithDebInfo gcc:None clang:Debug clang:Release clang:RelWithDebInfo clang:None"}

status=0
printf '%-22s %8s %8s %s\n' build warnings seconds result
for entry in $matrix; do
  compiler=${entry%%:*}
  type=${entry#*:}
  dir="$out/$compiler-$type"
  rm -rf "$dir"
  case $compiler in
    gcc) cxx=g++ cc=gcc ;;
    clang) cxx=clang++ cc=clang ;;
    *) echo "unknown compiler $compiler" >&2; exit 2 ;;
  esac
  flags=()
  if [ "$type" = None ]; then
    # What a Debian package build uses; CPPFLAGS (-D_FORTIFY_SOURCE=2) go with
    # the compiler flags, as debhelper passes them to CMake.
    flags=(-DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
           -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
           -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
           -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)")
  fi
  start=$(date +%s)
  result=ok
  # The C sources (bench/) go through the same compiler family as the C++ ones.
  if ! CC=$cc CXX=$cxx cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE="$type" -DVX7310_WERROR=OFF \
         "${flags[@]}" >"$dir.log" 2>&1 ||
     ! cmake --build "$dir" -j "$(nproc)" >>"$dir.log" 2>&1; then
    result=FAILED
    status=1
  fi
  warnings=$(grep -Ec 'warning:|CMake Warning' "$dir.log" || true)
  [ "$warnings" -eq 0 ] || status=1
  printf '%-22s %8s %8s %s\n' "$compiler-$type" "$warnings" "$(($(date +%s) - start))" "$result"
done
[ $status -eq 0 ] || echo "see $out/<build>.log" >&2
exit $status
