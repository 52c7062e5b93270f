#!/usr/bin/env bash
# Builds the Debian binary package build/orvscan_VERSION_ARCH.deb: builds the
# program and its manual page in build/ with Debian's hardening flags
# (dpkg-buildflags; a tree built with other flags is rebuilt), stages
# `cmake --install` under /usr, adds what Debian expects (compressed manual
# page and changelog, copyright, control with the library dependencies,
# md5sums, the maintainer scripts that make /var/lib/orvscan/PCI.DAT from
# pci.ids) and packs it with dpkg-deb. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --package >&2
umask 022

changelog=packaging/debian/changelog
version=$(dpkg-parsechangelog -l "$changelog" -S Version)
# Dates in the package (manual page, file times) come from the changelog,
# so the same sources give the same package.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$changelog" -S Timestamp)
export SOURCE_DATE_EPOCH
arch=$(dpkg --print-architecture)

# Debian's hardening flags, all of them (bindnow is not among the defaults);
# scripts/test.sh builds with the same, so the package reuses its tree.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags=(-DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
       -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)")
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVSCAN_TESTS=OFF -DORVSCAN_BENCH=OFF "${flags[@]}" >/dev/null
else
  cmake -S . -B build "${flags[@]}" >/dev/null
fi
cmake --build build -j"$(nproc)" --target orvscan orvscan_man >&2

# The package's upstream version is the program's own.
program_version=$(build/orvscan --version | awk '{ print $2 }')
if [ "${version%-*}" != "$program_version" ]; then
  echo "package.sh: $changelog says ${version%-*}, orvscan --version says $program_version" >&2
  exit 1
fi

work=build/package
root=$work/root
rm -rf "$work"
mkdir -p "$root/DEBIAN"
DESTDIR=$PWD/$root cmake --install build --prefix /usr --strip >/dev/null

# --strip leaves the compiler's notes in .comment, which Debian strips too.
strip --remove-section=.comment "$root/usr/bin/orvscan"
doc=$root/usr/share/doc/orvscan
gzip -9n "$root/usr/share/man/man1/orvscan.1"
gzip -9nc "$changelog" > "$doc/changelog.Debian.gz"
install -m 0644 packaging/debian/copyright "$doc/copyright"
install -D -m 0644 packaging/lintian/orvscan "$root/usr/share/lintian/overrides/orvscan"
install -m 0755 packaging/debian/postinst packaging/debian/postrm "$root/DEBIAN/"
install -m 0644 packaging/debian/triggers "$root/DEBIAN/triggers"

# The shared libraries the program links to, as Debian's shlibs name them;
# dpkg-shlibdeps wants a source tree, so it gets a minimal one.
mkdir -p "$work/src/debian"
printf 'Source: orvscan\n\nPackage: orvscan\nArchitecture: any\n' > "$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O "$PWD/../root/usr/bin/orvscan" 2>/dev/null |
          sed -n 's/^shlibs:Depends=//p')
case $depends in *libncursesw*) ;; *)
  echo "package.sh: no ncurses library among the dependencies: '$depends'" >&2; exit 1 ;;
esac

size=$(du -sk --apparent-size --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  packaging/debian/control.in > "$root/DEBIAN/control"
(cd "$root" && find usr -type f -printf '%P\0' | sort -z | sed -z 's|^|usr/|' | xargs -0 md5sum) \
  > "$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -newermt "@$SOURCE_DATE_EPOCH" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

deb=build/orvscan_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
