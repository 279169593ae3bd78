#!/usr/bin/env bash
# Builds the Debian package of the build tree given, unpacks it into a clean folder with dpkg -x
# and checks what a fresh machine gets: both programs (which start), the pkexec launcher, the
# desktop entry starting the program through it, the polkit action naming the program, and the
# icon. Exits 77 (skipped) where cpack or dpkg-deb is missing.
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
for f in bin/tarnvik bin/tvdesktop bin/tvdesktop-pkexec share/applications/tvdesktop.desktop \
         share/icons/hicolor/scalable/apps/tarnvik.svg share/polkit-1/actions/org.tarnvik.tvdesktop.policy; do
  grep -qx "$prefix/$f" "$work/files" || fail "$prefix/$f missing from the package"
done
[ "$(dpkg-deb -f "$deb" Package)" = tarnvik ] || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "no dependency on Qt 6 Widgets: $(dpkg-deb -f "$deb" Depends)"

root=$work/root
dpkg -x "$deb" "$root"
[ -x "$root$prefix/bin/tvdesktop-pkexec" ] || fail "the launcher is not executable"
grep -qx "Exec=$prefix/bin/tvdesktop-pkexec" "$root$prefix/share/applications/tvdesktop.desktop" ||
  fail "the desktop entry does not start the launcher"
grep -qx "Icon=tarnvik" "$root$prefix/share/applications/tvdesktop.desktop" || fail "the desktop entry names no icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root$prefix/share/applications/tvdesktop.desktop" || fail "desktop entry invalid"
fi
grep -q "pkexec \"$prefix/bin/tvdesktop\"" "$root$prefix/bin/tvdesktop-pkexec" || fail "the launcher does not use pkexec"
grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">$prefix/bin/tvdesktop</annotate>" \
  "$root$prefix/share/polkit-1/actions/org.tarnvik.tvdesktop.policy" || fail "the polkit action names another program"
grep -q "<svg" "$root$prefix/share/icons/hicolor/scalable/apps/tarnvik.svg" || fail "the icon is no SVG"
# The unpacked programs run from where the package puts them.
"$root$prefix/bin/tarnvik" --help >"$work/help" 2>&1 || fail "tarnvik --help failed: $(cat "$work/help")"
echo "check-deb: $(wc -l <"$work/files") files under $prefix, all in place"
