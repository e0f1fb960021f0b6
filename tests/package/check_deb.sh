#!/usr/bin/env bash
# Builds the .deb from a configured and built tree and checks what it holds: the programs,
# their manual pages, the desktop entry, a valid AppStream file, and a Depends field that names
# each package once.
set -euo pipefail
build_dir=${1:?usage: check_deb.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# gzip is faster than the default xz, and the contents are what is checked here.
cpack --config "$build_dir/CPackConfig.cmake" -B "$work" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
shopt -s nullglob
debs=("$work"/*.deb)
if ((${#debs[@]} != 1)); then
  echo "expected one .deb, found ${#debs[@]}"; cat "$work/cpack.log"; exit 1
fi
deb=${debs[0]}
echo "checking $(basename "$deb")"

failed=0
fail() { echo "FAIL: $*"; failed=1; }

listing=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for path in ./usr/bin/quillet-admin ./usr/bin/quillet-admin-web ./usr/bin/quillet-admin-cli \
  ./usr/share/man/man1/quillet-admin-web.1.gz ./usr/share/man/man1/quillet-admin-cli.1.gz \
  ./usr/share/applications/com.norvane.quillet-admin.desktop \
  ./usr/share/metainfo/com.norvane.quillet-admin.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/com.norvane.quillet-admin.svg; do
  grep -qxF "$path" <<<"$listing" || fail "$path is not in the package"
done

# Each dependency once: the package names, versions and alternatives aside.
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
[ -n "$depends" ] || fail "no Depends field"
names=$(tr ',' '\n' <<<"$depends" | sed -E 's/^[[:space:]]*//; s/[[:space:]]*\(.*//; s/[[:space:]]*\|.*//; s/:any$//' | grep -v '^$')
twice=$(sort <<<"$names" | uniq -d)
[ -z "$twice" ] || fail "named more than once in Depends: $(tr '\n' ' ' <<<"$twice")"
for lib in libwebkit2gtk-4.1-0 libsodium23 libcurl; do
  grep -q "^$lib" <<<"$names" || fail "Depends lacks $lib"
done

# The installed files themselves.
dpkg-deb --extract "$deb" "$work/root"
"$work/root/usr/bin/quillet-admin-web" --help | head -1 | grep -q '^Usage: quillet-admin-web' ||
  fail "quillet-admin-web --help prints no usage"
# The test authority of the round-trip benchmark is a test build's alone.
for program in quillet-admin quillet-admin-web; do
  if grep -q QUILLET_TEST_CA_FILE "$work/root/usr/bin/$program"; then
    fail "$program trusts a test authority (built with QUILLET_TEST_ROOTS)"
  fi
done
gzip -t "$work/root/usr/share/man/man1/quillet-admin-web.1.gz" || fail "the manual page is not gzip"
"$work/root/usr/bin/quillet-admin-cli" --help | head -1 | grep -q '^Usage: quillet-admin-cli' ||
  fail "quillet-admin-cli --help prints no usage"
gzip -t "$work/root/usr/share/man/man1/quillet-admin-cli.1.gz" ||
  fail "the command line's manual page is not gzip"
# The command line runs on a machine without a desktop: no GTK or WebKit in it.
if ldd "$work/root/usr/bin/quillet-admin-cli" | grep -qE 'libgtk|libwebkit'; then
  fail "quillet-admin-cli links GTK or WebKit"
fi
grep -q '^Exec=quillet-admin' "$work/root/usr/share/applications/com.norvane.quillet-admin.desktop" ||
  fail "the desktop entry starts no quillet-admin"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$work/root/usr/share/applications/com.norvane.quillet-admin.desktop" ||
    fail "the desktop entry is not valid"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$work/root/usr/share/metainfo/com.norvane.quillet-admin.metainfo.xml" ||
    fail "the AppStream file is not valid"
else
  echo "appstreamcli is missing (Debian package appstream): the AppStream file is not checked"
  failed=1
fi

if ((failed)); then exit 1; fi
echo "package check passed"
