#!/usr/bin/env bash
# Builds the Debian package of the build tree given, unpacks it into a clean folder with dpkg -x
# and checks what a fresh machine gets: exactly the files that belong there, both programs
# (stripped, and they start), the drive opener (which links no more than the C++ runtime), the
# desktop entry starting the program itself, the polkit action naming the opener, the icon, both
# manual pages (which render), bash completion, copyright and changelog; its control fields; and
# that lintian finds no error.
# Exits 77 (skipped) where cpack or dpkg-deb is missing.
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
# Every file, and nothing else (a stray build file or debug file would show here).
expected=(bin/tarnvik bin/tvdesktop libexec/tarnvik/tarnvik-open-drives share/applications/tvdesktop.desktop
          share/icons/hicolor/scalable/apps/tarnvik.svg share/polkit-1/actions/org.tarnvik.open-drives.policy
          share/man/man1/tarnvik.1.gz share/man/man1/tvdesktop.1.gz
          share/bash-completion/completions/tarnvik share/doc/tarnvik/copyright share/doc/tarnvik/changelog.gz)
printf "$prefix/%s\n" "${expected[@]}" | sort >"$work/expected"
diff -u "$work/expected" "$work/files" || fail "the package's files differ from the expected ones (- missing, + extra)"
[ "$(dpkg-deb -f "$deb" Package)" = tarnvik ] || fail "package name"
dpkg-deb -I "$deb" >"$work/info"
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libqt6widgets6 libfdisk1 libblkid1 "pkexec | policykit-1"; do
  grep -qF "$dependency" <<<"$depends" || fail "no dependency on $dependency: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for font in fonts-noto-cjk fonts-noto-color-emoji udisks2; do
  grep -qF "$font" <<<"$recommends" || fail "$font not recommended: $recommends"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] ||
  fail "the package's version is not the project's"
# (Outputs are captured before grep -q reads them: its early exit would fail the writer under pipefail.)
description=$(dpkg-deb -f "$deb" Description)
[ "$(wc -l <<<"$description")" -gt 2 ] || fail "no long description"
if command -v lintian >/dev/null; then
  # Errors fail; warnings are listed for people to read.
  lintian --fail-on error "$deb" >"$work/lintian" 2>&1 ||
    { cat "$work/lintian"; fail "lintian found errors"; }
  cat "$work/lintian"
fi

root=$work/root
dpkg -x "$deb" "$root"
opener=$prefix/libexec/tarnvik/tarnvik-open-drives
[ -x "$root$opener" ] || fail "the drive opener is not executable"
grep -qx "Exec=$prefix/bin/tvdesktop" "$root$prefix/share/applications/tvdesktop.desktop" ||
  fail "the desktop entry does not start the program itself"
grep -qx "Icon=tarnvik" "$root$prefix/share/applications/tvdesktop.desktop" || fail "the desktop entry names no icon"
# One main category (System), with an additional one that belongs to it.
grep -qx "Categories=System;Filesystem;" "$root$prefix/share/applications/tvdesktop.desktop" ||
  fail "the desktop entry's categories: $(grep Categories "$root$prefix/share/applications/tvdesktop.desktop")"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root$prefix/share/applications/tvdesktop.desktop" || fail "desktop entry invalid"
fi
grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">$opener</annotate>" \
  "$root$prefix/share/polkit-1/actions/org.tarnvik.open-drives.policy" || fail "the polkit action names another program"
# The opener runs as root: it links nothing the C++ runtime does not.
if command -v readelf >/dev/null; then
  needed=$(readelf -d "$root$opener")
  extra=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$needed" | grep -vE '^(libstdc\+\+|libm|libgcc_s|libc)\.so' || true)
  [ -z "$extra" ] || fail "the drive opener links $extra"
fi
grep -q "<svg" "$root$prefix/share/icons/hicolor/scalable/apps/tarnvik.svg" || fail "the icon is no SVG"
# The unpacked programs run from where the package puts them, and say which version they are.
"$root$prefix/bin/tarnvik" --help >"$work/help" 2>&1 || fail "tarnvik --help failed: $(cat "$work/help")"
version=$(dpkg-deb -f "$deb" Version)
for program in tarnvik tvdesktop; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root$prefix/bin/$program" --version 2>&1) ||
    fail "$program --version failed: $out"
  [[ $out == "$program $version"* ]] || fail "$program --version says: $out"
  # Stripped: no symbol table and no debug sections.
  if command -v readelf >/dev/null; then
    sections=$(readelf -S "$root$prefix/bin/$program")
    if grep -qE '\.(symtab|debug_info)' <<<"$sections"; then fail "$program is not stripped"; fi
  fi
done
# Both manual pages render without a warning, and tell their programs' options.
if command -v man >/dev/null; then
  for page in tarnvik tvdesktop; do
    # Justified lines have runs of spaces: one is enough to look for words.
    MANWIDTH=80 man --warnings -l "$root$prefix/share/man/man1/$page.1.gz" 2>"$work/$page.warnings" |
      tr -s ' ' >"$work/$page.txt" ||
      fail "man -l $page.1.gz failed: $(cat "$work/$page.warnings")"
    [ ! -s "$work/$page.warnings" ] || fail "$page(1) renders with warnings: $(cat "$work/$page.warnings")"
  done
  for text in "tarnvik recover SOURCE" "--system-files" "EXIT STATUS" "RECOVERABILITY" "ClustersReused"; do
    grep -qF -- "$text" "$work/tarnvik.txt" || fail "tarnvik(1) does not say $text"
  done
  for text in "--version" "--help" "Grant access to drives"; do
    grep -qF -- "$text" "$work/tvdesktop.txt" || fail "tvdesktop(1) does not say $text"
  done
fi
changelog=$(zcat "$root$prefix/share/doc/tarnvik/changelog.gz")
[[ $changelog == "tarnvik ($version)"* ]] ||
  fail "the changelog's first entry is not this version"
grep -q "^Files: \*" "$root$prefix/share/doc/tarnvik/copyright" || fail "copyright is not in the machine-readable format"
bash -n "$root$prefix/share/bash-completion/completions/tarnvik" || fail "the completion script does not parse"
echo "check-deb: $(wc -l <"$work/files") files under $prefix, all in place"
