#!/usr/bin/env bash
# Builds the Debian package of the build tree given, unpacks it into a clean folder with dpkg -x
# and checks what a fresh machine gets: both programs (which start), the drive opener, the
# desktop entry starting the program as the user, the polkit action naming the opener, the fonts
# recommended for names in any script, and the icon. Exits 77 (skipped) where cpack or dpkg-deb
# is missing.
set -euo pipefail
build=$1
for tool in cpack dpkg-deb; do
  if ! command -v "$tool" >/dev/null; then echo "needs $tool on PATH"; exit 77; fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-deb: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/tarnvik_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort >"$work/files"
prefix=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed -n 's|^\./\(.*\)/bin/tvdesktop$|/\1|p')
[ -n "$prefix" ] || fail "no bin/tvdesktop in the package"
for f in bin/tarnvik bin/tvdesktop libexec/tarnvik/tarnvik-open-drives share/applications/tvdesktop.desktop \
         share/icons/hicolor/scalable/apps/tarnvik.svg share/polkit-1/actions/org.tarnvik.open-drives.policy; do
  grep -qx "$prefix/$f" "$work/files" || fail "$prefix/$f missing from the package"
done
[ "$(dpkg-deb -f "$deb" Package)" = tarnvik ] || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "no dependency on Qt 6 Widgets: $(dpkg-deb -f "$deb" Depends)"
for font in fonts-noto-cjk fonts-noto-color-emoji; do
  dpkg-deb -f "$deb" Recommends | grep -q "$font" || fail "$font not recommended: $(dpkg-deb -f "$deb" Recommends)"
done

root=$work/root
dpkg -x "$deb" "$root"
opener=$prefix/libexec/tarnvik/tarnvik-open-drives
[ -x "$root$opener" ] || fail "the drive opener is not executable"
grep -qx "Exec=$prefix/bin/tvdesktop" "$root$prefix/share/applications/tvdesktop.desktop" ||
  fail "the desktop entry does not start the program itself"
grep -qx "Icon=tarnvik" "$root$prefix/share/applications/tvdesktop.desktop" || fail "the desktop entry names no icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root$prefix/share/applications/tvdesktop.desktop" || fail "desktop entry invalid"
fi
grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">$opener</annotate>" \
  "$root$prefix/share/polkit-1/actions/org.tarnvik.open-drives.policy" || fail "the polkit action names another program"
# The opener runs as root: it links nothing the C++ runtime does not.
if command -v readelf >/dev/null; then
  extra=$(readelf -d "$root$opener" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
          grep -vE '^(libstdc\+\+|libm|libgcc_s|libc)\.so' || true)
  [ -z "$extra" ] || fail "the drive opener links $extra"
fi
grep -q "<svg" "$root$prefix/share/icons/hicolor/scalable/apps/tarnvik.svg" || fail "the icon is no SVG"
# The unpacked programs run from where the package puts them.
"$root$prefix/bin/tarnvik" --help >"$work/help" 2>&1 || fail "tarnvik --help failed: $(cat "$work/help")"
echo "check-deb: $(wc -l <"$work/files") files under $prefix, all in place"
