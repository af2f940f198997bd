#!/usr/bin/env bash
# Makes the two Debian packages, vesprad_<version>_<arch>.deb and corvane_<version>_<arch>.deb,
# from a Release build of their own (build-package/), and puts them in build/packages/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Debian's own build flags, with every hardening: fortified functions, stack protector,
# read-only relocations bound at start.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DVC_TESTS=OFF -DVC_SANITIZE=OFF \
    -DVC_WERROR=ON "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "${launcher[@]}" >/dev/null
cmake --build build-package -j"$(nproc)"

rm -rf build-package/cpack
(cd build-package && cpack -B "$PWD/cpack" >/dev/null)
mkdir -p build/packages
rm -f build/packages/*.deb
mv build-package/cpack/*.deb build/packages/
ls build/packages/*.deb
