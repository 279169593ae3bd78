#!/usr/bin/env bash
# Pictures a screen of the desktop program: attaches the given disk images as loop devices (so
# they show up as drives), starts tvdesktop under a private Xvfb, clicks through to the screen
# asked for, writes a PNG of the window and detaches the images again. Needs root for the loop
# devices, and Xvfb, xdotool and ImageMagick (scripts/install-deps.sh test installs them).
#
#   scripts/screenshot.sh [--wine] [--screen NAME] [--card N] [--size WxH] [--folder DIR] [--out FILE] [IMAGE...]
#
#   --wine               pictures tvdesktop.exe of the Windows build (build-windows/project, made
#                        as make windows-check makes it) under wine instead; the images are then
#                        opened as disk images (wine has no loop devices), so that the screens
#                        that start from a drive's card start from the first image's card (the
#                        access screens are Linux's)
#
#   --screen dashboard   the home page as it starts (the default)
#            detail      the home page after a click on the first image's card, or card N
#            wizard      the scan dialog for the first image's drive
#            clone       the clone confirmation for a new image file of the first image's size
#            resume      the clone confirmation for an interrupted clone (an unfinished image,
#                        its map and digest file, about 40 % rescued: a clone of the first image
#                        stopped here; needs nbdkit and nbdfuse)
#            access      the dashboard of a user who may not read the drives: the banner;
#                        with --card N, the detail pane of card N
#            granting    the same after "Grant access to drives", while authentication runs
#            cancelled   the same after an authentication the user dismissed
#            write       the confirmation of a single-file recovery
#            browser     a quick scan's results of the first image, its first deleted folder checked
#            summary     the same, recovered into a scratch folder, with the summary
#            image       the dashboard with the first image opened as a disk image (not attached)
#            scanning    the scan page during a deep scan of the first image's drive, started
#                        from its card through the wizard
#            scanned     the same page once the scan has ended, with the first found file
#                        previewed
#            pictures    the same page on its Pictures tab: the grid of thumbnails, the first
#                        picture previewed
#            quick       the scan page after a quick scan of the first image's drive: the
#                        tree of what was found
#            cloning     the window while the first image's drive is cloned into a scratch
#                        image, started from its card through the file and confirmation dialogs
#            searched    the scan page after "Search for lost files" chosen in the wizard: the
#                        volumes found and rebuilt beside the current ones
#            lost        the results of a quick scan of the first image with the search for lost
#                        files: the volumes found and rebuilt beside the current ones
#            search      the detail pane of the first image after its search for lost partitions
#   --size WxH           resizes the window before the picture is taken
#   --folder DIR         the remembered auto-recover folder, in a settings store of this run
#   --out FILE           where the PNG goes (default shots/SCREEN.png)
#
# The confirmations are shown on their own by tvpreview, in the same theme and settings store;
# the scan screens go through the real program: card, "Scan this device", the wizard. The access
# screens run the program as nobody, with a stand-in for pkexec on PATH that waits (granting) or
# answers as a dismissed authentication does (cancelled).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-$root/build}

screen=dashboard
card=
size=
folder=
out=
wine_mode=
images=()
while [ $# -gt 0 ]; do
  case "$1" in
    --screen) screen=$2; shift 2 ;;
    --card) card=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --folder) folder=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --wine) wine_mode=yes; shift ;;
    -h|--help) sed -n '2,48p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "screenshot: unknown option $1" >&2; exit 2 ;;
    *) images+=("$1"); shift ;;
  esac
done
case "$screen" in
  dashboard|detail|wizard|clone|resume|write|scanning|scanned|pictures|quick|cloning|browser|summary|image|access|granting|cancelled|lost|search|searched) ;;
  *) echo "screenshot: unknown screen $screen" >&2; exit 2 ;;
esac
out=${out:-$root/shots/$screen.png}
mkdir -p "$(dirname "$out")"

for tool in Xvfb xdotool import convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "screenshot: $tool not found (scripts/install-deps.sh test installs it)" >&2
    exit 1
  fi
done
# The browser reads its image as a file, and an opened image is no loop device.
attach=yes
case "$screen" in browser|summary|image|lost|search) attach=no ;; esac
if [ -n "$wine_mode" ]; then
  attach=no
  case "$screen" in access|granting|cancelled) echo "screenshot: the $screen screen is Linux's" >&2; exit 2 ;; esac
fi
if [ "$attach" = yes ] && [ ${#images[@]} -gt 0 ] && [ "$(id -u)" -ne 0 ]; then
  echo "screenshot: attaching images as loop devices needs root" >&2
  exit 1
fi

if [ -n "$wine_mode" ]; then
  # The Windows build of make windows-check, and a wine prefix of this script's own.
  # shellcheck source=scripts/windows-env.sh
  source "$root/scripts/windows-env.sh"
  out_windows=$windows_out
  windows_prepare "$out_windows" tests wineprefix-screens
  # Qt takes the message font wine names ("MS Shell Dlg"), which wine maps to Tahoma; this wine
  # finds no Tahoma (not even fonts-wine's) and Qt falls back to a serif font. DejaVu Sans, the
  # Linux screens' font, stands in for it.
  for family in 'MS Shell Dlg' 'MS Shell Dlg 2' 'Segoe UI' Tahoma; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$family" /d 'DejaVu Sans' /f >/dev/null 2>&1
  done
  if [ ! -f "$out_windows/project/build.ninja" ]; then
    windows_configure "$out_windows/project" "${windows_check_options[@]}"
  fi
  cmake --build "$out_windows/project" -j "$jobs" --target tvdesktop tvpreview tarnvik_windows_deploy >/dev/null
  programs=$out_windows/project/app
else
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DTARNVIK_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" --target tvdesktop tvpreview tarnvik-open-drives >/dev/null
  programs=$build/app
fi

# A program of the desktop build (tvdesktop, tvpreview) started in the background.
start_program() {
  local name=$1
  shift
  if [ -n "$wine_mode" ]; then
    wine "$programs/$name.exe" "$@" >"$work/app.log" 2>&1 &
  else
    "$programs/$name" "$@" >"$work/app.log" 2>&1 &
  fi
  app_pid=$!
}

# A path as the program takes it: Windows' form under wine.
program_path() {
  if [ -n "$wine_mode" ]; then winepath -w "$(realpath -m "$1")" 2>/dev/null; else realpath -m "$1"; fi
}

# A setting in the program's store: the INI file of this run, or under wine the registry of
# the prefix. A list is given as several values.
remember() {
  local key=$1
  shift
  if [ -n "$wine_mode" ]; then
    local type=REG_SZ data=$1
    if [ $# -gt 1 ] || [ "$key" = images/open ] || [ "$key" = images/recent ]; then
      type=REG_MULTI_SZ
      data=$(IFS=$'\n'; echo "$*" | sed ':a;N;$!ba;s/\n/\\0/g')
    fi
    wine reg add "HKCU\\Software\\Tarnvik\\tvdesktop\\${key%%/*}" /v "${key#*/}" /t "$type" /d "$data" /f \
      >/dev/null 2>&1
  else
    local value
    value=$(IFS=,; echo "$*")
    printf '[%s]\n%s=%s\n' "${key%%/*}" "${key#*/}" "$value" >>"$XDG_CONFIG_HOME/Tarnvik/tvdesktop.conf"
  fi
}

work=$(mktemp -d)
loops=()
xvfb_pid=
app_pid=
cleanup() {
  for pid in $app_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "$wine_mode" ]; then windows_stop_wine; fi
  for dev in "${loops[@]}"; do
    partx -d "$dev" >/dev/null 2>&1 || true
    losetup -d "$dev" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# No udev and no partition scan by the kernel here: partx adds the partitions by hand.
for image in "${images[@]}"; do
  [ "$attach" = yes ] || break
  dev=$(losetup -f --show "$image")
  loops+=("$dev")
  partx -a "$dev" >/dev/null 2>&1 || true  # a superfloppy has no table to add
  echo "screenshot: $image is $dev"
done

# A private display, and a settings store and runtime folder of this run only.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME/Tarnvik" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if [ -n "$folder" ]; then remember autoRecover/folder "$folder"; fi
# The image screen, and every screen of the real program under wine, start with the images
# opened, as they would be again after a restart.
if [ ${#images[@]} -gt 0 ] && { [ "$screen" = image ] || [ -n "$wine_mode" ]; }; then
  opened=()
  for image in "${images[@]}"; do opened+=("$(program_path "$image")"); done
  remember images/open "${opened[@]}"
  remember images/recent "${opened[@]}"
fi
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

# The first visible window whose title matches the regular expression, once it is mapped.
wait_for_window_matching() {
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  echo "screenshot: no window matching \"$1\" appeared" >&2
  return 1
}

# The window with this title.
wait_for_window() {
  local pattern
  pattern=$(printf '%s' "$1" | sed 's/[][\.*^$?+(){}|]/\\&/g')  # xdotool takes a regular expression
  wait_for_window_matching "^$pattern\$"
}

# Top and bottom rows of the Nth device card: runs of the card colour down a column of the
# dashboard, which is the card's padding, never its text. (awk reads to the end: with
# pipefail, a convert cut off early would fail the script.)
card_rows() {
  local window=$1 n=$2
  import -window "$window" "$work/probe.png"
  convert "$work/probe.png" -crop "1x+20+0" txt:- | awk -v n="$n" '
    /^[0-9]+,[0-9]+:/ {
      split($1, xy, /[,:]/); y = xy[2]
      if (index($0, "#1E293B") > 0) { if (start < 0) start = y; last = y }
      else if (start >= 0 && y - last > 6) { if (last - start > 20 && ++found == n) print start, last; start = -1 }
    }
    BEGIN { start = -1 }'
}

# card_rows once the cards are there: the drives are listed in the background.
wait_for_card_rows() {
  local rows
  for _ in $(seq 40); do
    rows=$(card_rows "$1" "$2")
    if [ -n "$rows" ]; then echo "$rows"; return 0; fi
    sleep 0.25
  done
}

# The place of a drive on the dashboard: the program lists the disks of /sys/block that have a
# size (no partitions, no RAM disks), sorted byte-wise by device path.
card_of_device() {
  local name
  for dir in /sys/block/*; do
    name=${dir##*/}
    case "$name" in ram*|zram*) continue ;; esac
    if [ "$(cat "$dir/size" 2>/dev/null || echo 0)" != 0 ]; then echo "/dev/$name"; fi
  done | LC_ALL=C sort | { grep -nxF "$1" || true; } | cut -d: -f1
}

# The centre of the first box of this colour found on a column (x) of the window, at least
# min_height rows high, searching from row y0 down: "x y top bottom".
colour_run() {
  local window=$1 x=$2 colour=$3 min_height=$4 y0=${5:-0}
  import -window "$window" "$work/probe.png"
  convert "$work/probe.png" -crop "1x+$x+0" txt:- | awk -v c="$colour" -v h="$min_height" -v y0="$y0" -v x="$x" '
    /^[0-9]+,[0-9]+:/ {
      split($1, xy, /[,:]/); y = xy[2]
      if (y < y0) next
      if (index($0, c) > 0) { if (start < 0) start = y; last = y }
      else if (start >= 0) { if (!done && last - start >= h) { print x, int((start + last) / 2), start, last; done = 1 } start = -1 }
    }
    BEGIN { start = -1 }'
}

# The centre of the primary (accent) button in the right part of the window: the first row
# holding a run of accent pixels, and the middle of that run; then its width.
primary_button() {
  local window=$1 from_x=$2
  import -window "$window" "$work/probe.png"
  convert "$work/probe.png" -crop "+$from_x+0" +repage txt:- | awk -v off="$from_x" '
    /^[0-9]+,[0-9]+:/ && index($0, "#3B82F6") > 0 {
      split($1, xy, /[,:]/); x = xy[1]; y = xy[2]
      if (!(y in first)) first[y] = x
      lastx[y] = x; n[y]++
    }
    END {
      best = -1
      # A filled button, not the one-pixel accent border of the selected card: the row 6 pixels
      # lower holds the run too.
      for (y in n) if (n[y] > 40 && n[y + 6] > 40 && (best < 0 || y + 0 < best + 0)) best = y
      if (best >= 0) print int((first[best] + lastx[best]) / 2) + off, best + 8, lastx[best] - first[best]
    }'
}

# Starts the program and shows the first image's drive in the detail pane, from its card.
show_first_drive() {
  start_program tvdesktop
  window=$(wait_for_window "Tarnvik desktop shell")
  sleep 1
  if [ -z "$wine_mode" ]; then card=$(card_of_device "${loops[0]}"); fi
  rows=$(wait_for_card_rows "$window" "${card:-1}")
  if [ -z "$rows" ]; then echo "screenshot: there is no card for ${loops[0]:-${images[0]}}" >&2; exit 1; fi
  read -r top bottom <<<"$rows"
  xdotool mousemove --window "$window" 60 $(((top + bottom) / 2)) click 1
  sleep 1.5
}

case "$screen" in
  scanning|scanned|pictures|quick|searched)
    show_first_drive
    read -r bx by _ <<<"$(primary_button "$window" 420)"
    xdotool mousemove --window "$window" "$bx" "$by" click 1
    wizard=$(wait_for_window "Scan")
    if [ "$screen" != quick ]; then
      xdotool key --window "$wizard" Down  # from the quick scan to the deep scan
      sleep 0.3
    fi
    if [ "$screen" = searched ]; then
      xdotool key --window "$wizard" Down  # on to the search for lost files
      sleep 0.3
    fi
    read -r sx sy _ <<<"$(primary_button "$wizard" 0)"
    xdotool mousemove --window "$wizard" "$sx" "$sy" click 1
    xdotool mousemove --window "$window" 2 2
    if [ "$screen" = scanning ]; then
      sleep 1.5
    elif [ "$screen" = quick ] || [ "$screen" = searched ]; then
      sleep "${SCAN_WAIT:-3}"
    else
      # Long enough for the sweep of a small image to end.
      sleep "${SCAN_WAIT:-5}"
      sleep 1
      # The first row of the found files: the first run of the list's colour as tall as a row,
      # below the list's header (File, Modified).
      read -r lx ly ltop lbottom <<<"$(colour_run "$window" 300 "#1E293B" 20 260)"
      xdotool mousemove --window "$window" 150 "$ly" click 1
      xdotool key --window "$window" Return
      if [ "$screen" = pictures ]; then
        # The tabs stand above the list's header: "All" (about 105 pixels wide), then Pictures.
        xdotool mousemove --window "$window" 190 $((ltop - 45)) click 1
        sleep 1
        xdotool mousemove --window "$window" 80 $((ltop + 40)) click 1
      fi
      xdotool mousemove --window "$window" 2 2
      sleep 1
    fi
    ;;
  cloning)
    show_first_drive
    # "Clone this device" shares the row of "Scan this device", to its right.
    read -r bx by bw <<<"$(primary_button "$window" 420)"
    xdotool mousemove --window "$window" $((bx + bw + 8)) "$by" click 1
    # Typed into the focused field of the file dialog, as a user would.
    dialog=$(wait_for_window_matching "^Clone .* to image file\$")
    xdotool windowfocus "$dialog"
    sleep 0.5
    xdotool type --delay 20 "$(program_path "$work/copy.img")"
    xdotool key Return
    # A new image file is confirmed with its button, no word to type.
    confirm=$(wait_for_window "Create image file?")
    xdotool windowfocus "$confirm"
    sleep 0.3
    xdotool key Return
    xdotool mousemove --window "$window" 2 2
    sleep "${CLONE_WAIT:-3}"
    ;;
  dashboard|detail)
    start_program tvdesktop
    window=$(wait_for_window "Tarnvik desktop shell")
    if [ -n "$size" ]; then xdotool windowsize "$window" "${size%x*}" "${size#*x}"; sleep 0.5; fi
    sleep 1
    if [ "$screen" = detail ]; then
      if [ -z "$card" ] && [ ${#loops[@]} -gt 0 ]; then card=$(card_of_device "${loops[0]}"); fi
      rows=$(wait_for_card_rows "$window" "${card:-1}")
      if [ -z "$rows" ]; then echo "screenshot: there is no card $card" >&2; exit 1; fi
      read -r top bottom <<<"$rows"
      xdotool mousemove --window "$window" 60 $(((top + bottom) / 2)) click 1
      # The partitions are read in the background; then the pointer leaves the card.
      sleep 1.5
      xdotool mousemove --window "$window" 2 2
      sleep 0.3
    fi
    ;;
  wizard)
    dev=${loops[0]:-/dev/loop0}
    if [ -n "$wine_mode" ]; then dev=$(program_path "${images[0]}"); fi
    start_program tvpreview wizard "$(basename "${images[0]:-loop0}")" "$dev"
    window=$(wait_for_window "Scan")
    ;;
  clone)
    size_bytes=$(stat -c %s "${images[0]:-/dev/null}" 2>/dev/null || echo 0)
    [ "$size_bytes" -gt 0 ] || size_bytes=64000000
    folder_shown=/srv/images/
    if [ -n "$wine_mode" ]; then folder_shown='D:\images\'; fi
    start_program tvpreview clone "$folder_shown$(basename "${images[0]:-drive}" .img)-copy.img" "$size_bytes"
    window=$(wait_for_window "Create image file?")
    ;;
  resume)
    # An interrupted clone: the first image served at a rate that reads about 40 % of it in
    # two seconds (nbdkit through nbdfuse), cloned by tarnvik and stopped with Ctrl-C then, so
    # that the unfinished image, its map and its digest file are the clone's own.
    src=${images[0]:?the resume screen needs an image}
    size_bytes=$(stat -c %s "$src")
    copy="$work/images/$(basename "$src" .img)-copy.img"
    mkdir -p "$work/images" "$work/served"
    nbdfuse -P "$work/served.pid" "$work/served/disk" --command nbdkit -s --filter=rate file file="$(realpath "$src")" \
      rate=$((size_bytes * 8 / 5 / 2)) >"$work/served.log" 2>&1 &
    for _ in $(seq 100); do [ -s "$work/served.pid" ] && [ -e "$work/served/disk" ] && break; sleep 0.05; done
    cmake --build "$build" --target tarnvik >/dev/null  # the Linux program makes the clone, also for wine
    "$build/cli/tarnvik" clone "$work/served/disk" "$copy" --confirm ERASE >/dev/null 2>&1 &
    clone_pid=$!
    sleep 2
    kill -INT "$clone_pid" 2>/dev/null || true
    wait "$clone_pid" 2>/dev/null || true
    fusermount3 -u "$work/served" 2>/dev/null || true
    start_program tvpreview clone "$(program_path "$copy")" "$size_bytes"
    window=$(wait_for_window "Resume clone?")
    ;;
  access|granting|cancelled)
    # nobody may not open the loop devices; its own runtime folder, and a pkexec of ours.
    chmod 755 "$work"
    chmod -R a+rwX "$XDG_CONFIG_HOME"
    mkdir -p "$work/runtime-nobody" "$work/bin"
    chown nobody "$work/runtime-nobody"
    chmod 700 "$work/runtime-nobody"
    if [ "$screen" = cancelled ]; then answer='exit 126'; else answer='sleep 600'; fi
    printf '#!/bin/sh\n%s\n' "$answer" >"$work/bin/pkexec"
    chmod 755 "$work/bin/pkexec"
    PATH="$work/bin:$PATH" XDG_RUNTIME_DIR="$work/runtime-nobody" \
      setpriv --reuid=nobody --regid=nogroup --clear-groups "$build/app/tvdesktop" >"$work/app.log" 2>&1 &
    app_pid=$!
    window=$(wait_for_window "Tarnvik desktop shell")
    if [ -n "$size" ]; then xdotool windowsize "$window" "${size%x*}" "${size#*x}"; fi
    sleep 1.5
    if [ "$screen" = access ] && [ -n "$card" ]; then
      # The detail pane of a drive this user may not read.
      rows=$(wait_for_card_rows "$window" "$card")
      if [ -z "$rows" ]; then echo "screenshot: there is no card $card" >&2; exit 1; fi
      read -r top bottom <<<"$rows"
      xdotool mousemove --window "$window" 60 $(((top + bottom) / 2)) click 1
      xdotool mousemove --window "$window" 2 2
      sleep 1.5
    elif [ "$screen" != access ]; then
      read -r gx gy _ <<<"$(primary_button "$window" 0)"
      xdotool mousemove --window "$window" "$gx" "$gy" click 1
      xdotool mousemove --window "$window" 2 2
      sleep 1
    fi
    ;;
  image)
    start_program tvdesktop
    window=$(wait_for_window "Tarnvik desktop shell")
    if [ -n "$size" ]; then xdotool windowsize "$window" "${size%x*}" "${size#*x}"; fi
    sleep 1.5
    ;;
  browser|summary)
    recovered=
    if [ "$screen" = summary ]; then recovered=$work/recovered; fi
    start_program tvpreview browser "$(program_path "${images[0]}")" ${recovered:+"$(program_path "$recovered")"}
    window=$(wait_for_window "Results")
    sleep 1.5
    ;;
  lost)
    start_program tvpreview lost "$(program_path "${images[0]}")"
    window=$(wait_for_window "Results")
    sleep 2
    ;;
  search)
    start_program tvpreview search "$(program_path "${images[0]}")"
    window=$(wait_for_window "Details")
    sleep "${SCAN_WAIT:-4}"
    ;;
  write)
    target_shown=/srv/recovered/jpg_1048576.jpg
    if [ -n "$wine_mode" ]; then target_shown='E:\recovered\jpg_1048576.jpg'; fi
    start_program tvpreview write "$target_shown" 245760
    window=$(wait_for_window "Recover file")
    ;;
esac
if [ "$screen" != dashboard ] && [ "$screen" != detail ] && [ "$screen" != image ] && [ "$screen" != access ] &&
  [ "$screen" != granting ] && [ "$screen" != cancelled ] && [ -n "$size" ]; then
  xdotool windowsize "$window" "${size%x*}" "${size#*x}"
fi
sleep 0.5
import -window "$window" "$out"
echo "screenshot: $out"
if ! kill -0 "$app_pid" 2>/dev/null; then
  echo "screenshot: the program ended early:" >&2
  cat "$work/app.log" >&2
  exit 1
fi
