#!/usr/bin/env bash
# Builds static libpng, libjpeg and libdeflate for 64-bit Windows from Debian's
# own source packages, at the upstream versions and tarball hashes
# windows-deps.lock pins, in whichever Debian revision the archive serves for
# them; MinGW has no packages of them. The result is cached outside the work
# tree (see windows_deps_dir) and rebuilt when missing or when the pins, the
# revisions or this script change. Only adding the source-package entry to apt
# needs root.
set -euo pipefail
. "$(dirname "$0")/common.sh"

here=$(cd "$(dirname "$0")/.." && pwd)
lock="$here/scripts/windows-deps.lock"
prefix=$(windows_deps_dir)
prefix=${prefix%/}
case $prefix in
    /*) ;;
    *) prefix=$PWD/$prefix ;;
esac

# The lock's lines: package upstream-version sha256 (of the upstream tarball).
declare -A upstream=() tarball_sum=()
packages=()
while read -r package version sum extra; do
    case $package in ''|'#'*) continue ;; esac
    if [ -z "$sum" ] || [ -n "$extra" ]; then
        echo "error: $lock: '$package $version $sum $extra' is not 'package upstream-version sha256'" >&2
        exit 1
    fi
    packages+=("$package")
    upstream[$package]=$version
    tarball_sum[$package]=$sum
done < "$lock"

# The newest Debian revision the archive serves for a package's pinned
# upstream version ("2:1.6.39-2+deb12u6" for 1.6.39), or nothing.
served_revision() {
    apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | while read -r full; do
        plain=${full#*:}
        [ "${plain%-*}" = "$2" ] && echo "$full"
    done | sort -V | tail -n 1
}

declare -A revision=()
resolve() {
    for package in "${packages[@]}"; do
        revision[$package]=$(served_revision "$package" "${upstream[$package]}")
        [ -n "${revision[$package]}" ] || return 1
    done
}

# apt knows source packages only with a deb-src entry: one is added (with the
# security suite, where a revision is replaced first) when a package is missing.
if ! resolve; then
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    if [ -z "$codename" ]; then
        echo "error: /etc/os-release names no VERSION_CODENAME, so no source-package entry can be added to apt" >&2
        exit 1
    fi
    as_root tee /etc/apt/sources.list.d/tsr-deb-src.sources >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    as_root apt-get update -qq || true
    if ! resolve; then
        for package in "${packages[@]}"; do
            [ -n "${revision[$package]}" ] || echo "error: the archive serves no source of $package ${upstream[$package]}" >&2
        done
        exit 1
    fi
fi

pins=()
for package in "${packages[@]}"; do pins+=("$package=${revision[$package]}"); done
echo "Windows libraries from Debian's sources: ${pins[*]}"

# The cache is keyed on the revisions used too: a revision the archive
# replaces (a security fix) is built afresh.
key=$( { cat "$lock" "$here/scripts/build-windows-deps.sh"; printf '%s\n' "${pins[@]}"; } | sha256sum | cut -d' ' -f1)
if [ -f "$prefix/lib/libpng16.a" ] && [ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/lib/libdeflate.a" ] &&
   [ "$(cat "$prefix/.complete" 2>/dev/null)" = "$key" ]; then
    exit 0
fi

# Only folders made here are ever removed: the sources' and the one beside
# the prefix that the new libraries are installed into.
work=$(mktemp -d)
stage=
trap 'rm -rf "$work"; if [ -n "$stage" ]; then rm -rf "$stage"; fi' EXIT
cd "$work"
# As root, apt downloads as its own unprivileged user, into a folder of that user's.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown _apt "$work"
fi
apt-get source -qq --download-only "${pins[@]}" >/dev/null
chown "$(id -u)" "$work"

# apt has checked every file against the signed index; the upstream tarball
# is also checked against the lock, whatever the revision.
bad=0
for package in "${packages[@]}"; do
    tarball=$(ls "${package}_${upstream[$package]}".orig.tar.* 2>/dev/null | head -n 1)
    if [ -z "$tarball" ]; then
        echo "error: no upstream tarball of $package ${upstream[$package]} was downloaded" >&2
        bad=1
    elif [ "$(sha256sum "$tarball" | cut -d' ' -f1)" != "${tarball_sum[$package]}" ]; then
        echo "error: $tarball has the SHA-256 $(sha256sum "$tarball" | cut -d' ' -f1), but $lock pins ${tarball_sum[$package]}" >&2
        bad=1
    fi
done
[ "$bad" -eq 0 ] || exit 1

# Without the maintainers' keys (debian-keyring) dpkg-source warns of every
# signature; apt's checks and the lock's are the check, so its output shows only on failure.
for dsc in *.dsc; do
    if ! out=$(dpkg-source -x "$dsc" 2>&1); then
        printf '%s\n' "$out" >&2
        exit 1
    fi
done

# Installed with DESTDIR, so that the paths written into the installed files
# name the prefix itself.
mkdir -p "$(dirname "$prefix")"
stage=$(mktemp -d "$(dirname "$prefix")/.mingw-deps.XXXXXX")
dest=$stage$prefix
toolchain="$here/cmake/mingw-w64-x86_64.cmake"

cmake -S libjpeg-turbo-*/ -B jpeg-build -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_JPEG8=OFF >/dev/null
DESTDIR=$stage cmake --build jpeg-build -j"$(nproc)" --target install >/dev/null

cmake -S libpng1.6-*/ -B png-build -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
      -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a >/dev/null
DESTDIR=$stage cmake --build png-build -j"$(nproc)" --target install >/dev/null

# libdeflate's own makefile names a MinGW static library libdeflatestatic.lib.
make -C libdeflate-*/ -j"$(nproc)" CC=x86_64-w64-mingw32-gcc AR=x86_64-w64-mingw32-ar libdeflatestatic.lib >/dev/null
cp libdeflate-*/libdeflatestatic.lib "$dest/lib/libdeflate.a"
cp libdeflate-*/libdeflate.h "$dest/include/"

# JUCE compiles its JPEG loader with JPEG_INTERNALS, which needs this header.
cp libjpeg-turbo-*/jpegint.h "$dest/include/"

# JUCE includes jpeglib.h inside a namespace of its own and names
# jpeglibNamespace::boolean. When the Windows headers came first, jconfig.h
# skips its own typedef in favour of theirs, so bring that one into the namespace.
cat >> "$dest/include/jconfig.h" <<'CFG'

#if defined(__cplusplus) && defined(__RPCNDR_H__)
 using ::boolean;
#endif
CFG

echo "$key" > "$dest/.complete"

# The old prefix goes aside into the folder made above, the new one takes its
# place, and that folder goes with what it holds.
if [ -e "$prefix" ] || [ -L "$prefix" ]; then
    mv -T "$prefix" "$stage/previous"
fi
mv -T "$dest" "$prefix"
rm -rf "$stage"
stage=
echo "Windows libraries built in $prefix"
