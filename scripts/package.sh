#!/usr/bin/env bash
# Builds the Debian packages hostara and vistelle into build/packages/ (or --out DIR).
# The programs are built for the prefix /usr in a tree of their own (build/package), without
# tests, fuzz targets or benchmarks; CPack makes one package per component, with the
# dependencies dpkg-shlibdeps finds and the version of the project.
#   scripts/package.sh [--out DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$root/build/packages
while (($#)); do
    case $1 in
        --out) out=$2; shift 2 ;;
        *) echo "package: unknown option $1" >&2; exit 2 ;;
    esac
done
tree=$root/build/package

# Debian's hardening flags, without its optimisation level and debugging information (the
# build type gives the one, the packages are stripped of the other).
flags() {
    local flag
    for flag in $(dpkg-buildflags --get "$1"); do
        case $flag in -g | -O?) ;; *) printf '%s ' "$flag" ;; esac
    done
}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_INSTALL_PREFIX=/usr -DHV_DEBIAN_LAYOUT=ON -DHV_TESTS=OFF \
    -DHV_FUZZERS=OFF -DHV_BENCHMARKS=OFF \
    -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$tree" -j "$(nproc)"
mkdir -p "$out"
rm -f "$out"/hostara_*.deb "$out"/vistelle_*.deb
(cd "$tree" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/hostara_*.deb "$out"/vistelle_*.deb
