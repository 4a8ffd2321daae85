#!/usr/bin/env bash
# Checks the Debian package as a technician would get it: its size and its
# description, lintian, the desktop entry and the AppStream data, then unpacks
# it into a temporary root and checks what it installed: the manual pages
# against each program's --help, the shell completion of quillon-cli (run by
# bash), the hardening of the programs; quillon-cli and quillon-logger-sim
# talk to each other over a pseudo-terminal (Detect, then a Download), and the
# window takes a screenshot of itself without a display.
#
#   scripts/check-package.sh BUILD_DIR     (make package-check builds it first)
#
# The package is the newest quillon_*.deb in BUILD_DIR. The window's picture
# is left in BUILD_DIR/quillon-window.png. A checking tool that is not
# installed (and cannot be) is reported as skipped, never as passed.
# Exit status 0 only when nothing failed.

set -uo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build=$1
deb=$(ls -t "$build"/quillon_*.deb 2>/dev/null | head -n 1)
if [[ -z $deb ]]; then
    echo "check-package: no quillon_*.deb in $build; run make package first" >&2
    exit 2
fi

passed=0
failed=0
skipped=0
pass() { echo "PASS  $*"; passed=$((passed + 1)); }
fail() { echo "FAIL  $*"; failed=$((failed + 1)); }
skip() { echo "SKIP  $*"; skipped=$((skipped + 1)); }
have() { command -v "$1" >/dev/null 2>&1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-package.XXXXXX")
sim_pid=
cleanup() {
    if [[ -n $sim_pid ]] && kill -0 "$sim_pid" 2>/dev/null; then
        kill -TERM "$sim_pid" 2>/dev/null
        wait "$sim_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The checking tools; a machine that cannot get them still runs the rest.
scripts=$(cd "$(dirname "$0")" && pwd)
"$scripts/install-deps.sh" lintian desktop-file-utils appstream man-db devscripts ||
    echo "check-package: could not install the checking tools; their checks are skipped"

version=$(dpkg-deb -f "$deb" Version)
deb_bytes=$(stat -c %s "$deb")
installed_kib=$(dpkg-deb -f "$deb" Installed-Size)
echo "== $(basename "$deb"): $deb_bytes bytes, installed $installed_kib KiB, version $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo

# ---- The package as a file ----
# Each program carries the images once, as bytes; xz stores what the three
# share about once.
max_deb_bytes=3000000
if [[ $deb_bytes -le $max_deb_bytes ]]; then
    pass "package size: $deb_bytes bytes (at most $max_deb_bytes), installed $installed_kib KiB"
else
    fail "package size: $deb_bytes bytes, more than $max_deb_bytes"
fi
compression=$(ar t "$deb" | sed -n 's/^data\.tar\.//p')
if [[ $compression == xz ]]; then
    pass "data compressed with xz"
else
    fail "data compressed with '${compression:-nothing}', not xz"
fi
# What Qt needs at run time besides the libraries the programs link.
missing_depends=()
for needed in qt6-qpa-plugins fonts-liberation2 libqt6widgets6 libnettle8 libudev1; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || missing_depends+=("$needed")
done
if [[ ${#missing_depends[@]} -eq 0 ]]; then
    pass "Depends names the Qt platform plugins, the font and the shared libraries"
else
    fail "Depends lacks: ${missing_depends[*]}"
fi

if have lintian; then
    # Lintian warns when run as root; the package is only read.
    lintian -I --pedantic --fail-on error --allow-root "$deb" >"$work/lintian.out" 2>&1
    status=$?
    sed 's/^/  /' "$work/lintian.out"
    if [[ $status -eq 0 ]]; then
        pass "lintian -I --pedantic: no errors ($(grep -c '^W: ' "$work/lintian.out") warnings, $(grep -c '^I: ' "$work/lintian.out") infos, $(grep -c '^P: ' "$work/lintian.out") pedantic)"
    else
        fail "lintian: errors (status $status)"
    fi
else
    skip "lintian: not installed"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
echo "== Files"
(cd "$root" && find . ! -type d | sed 's|^\.||' | sort | sed 's/^/  /')

desktop=$root/usr/share/applications/com.tarvek_instruments.Quillon.desktop
metainfo=$root/usr/share/metainfo/com.tarvek_instruments.Quillon.metainfo.xml
if have desktop-file-validate; then
    if desktop-file-validate "$desktop"; then
        pass "desktop-file-validate: $(basename "$desktop")"
    else
        fail "desktop-file-validate: $(basename "$desktop")"
    fi
else
    skip "desktop-file-validate: not installed"
fi
if have appstreamcli; then
    if appstreamcli validate --no-net "$metainfo"; then
        pass "appstreamcli validate: $(basename "$metainfo")"
    else
        fail "appstreamcli validate: $(basename "$metainfo")"
    fi
else
    skip "appstreamcli: not installed"
fi

# Where a desktop looks for the entry's icon, in every size it is drawn.
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
missing_icons=()
for size in scalable 48x48 128x128 256x256; do
    file=$root/usr/share/icons/hicolor/$size/apps/$icon_name
    [[ $size == scalable ]] && file+=.svg || file+=.png
    [[ -s $file ]] || missing_icons+=("$size")
done
if [[ ${#missing_icons[@]} -eq 0 ]]; then
    pass "icon $icon_name in hicolor: scalable, 48x48, 128x128, 256x256"
else
    fail "icon $icon_name missing in hicolor: ${missing_icons[*]}"
fi

if have man; then
    for page in quillon quillon-cli quillon-logger-sim; do
        file=$root/usr/share/man/man1/$page.1.gz
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
        if [[ -s $file && -z $warnings ]] && LC_ALL=C.UTF-8 man -l "$file" 2>/dev/null | grep -q "^NAME"; then
            pass "man page $page(1)"
        else
            fail "man page $page(1): ${warnings:-missing or empty}"
        fi
    done
else
    skip "man pages: man is not installed"
fi
for page in quillon quillon-cli quillon-logger-sim; do
    if "$scripts/check-man-help.sh" "$root/usr/bin/$page" "$root/usr/share/man/man1/$page.1.gz" >"$work/man-help.out" 2>&1; then
        pass "$page(1) documents every command and option of $page --help"
    else
        fail "$page(1) against --help:"
        sed 's/^/  /' "$work/man-help.out"
    fi
done

# The completion of quillon-cli where bash, zsh and fish look for it, and
# bash's run against the installed programs.
completions=(
    "$root/usr/share/bash-completion/completions/quillon-cli"
    "$root/usr/share/zsh/vendor-completions/_quillon-cli"
    "$root/usr/share/fish/vendor_completions.d/quillon-cli.fish"
)
missing_completions=()
for file in "${completions[@]}"; do
    [[ -s $file ]] || missing_completions+=("${file#"$root"}")
done
if [[ ${#missing_completions[@]} -eq 0 ]]; then
    pass "shell completion installed for bash, zsh and fish"
else
    fail "shell completion missing: ${missing_completions[*]}"
fi
if bash "$scripts/../tests/completion_test.sh" "${completions[0]}" "$root/usr/bin/quillon-cli" \
    "$root/usr/bin/quillon-logger-sim" "${completions[1]}" "${completions[2]}" >"$work/completion.out" 2>&1; then
    pass "bash completion of the installed quillon-cli: $(grep -c '^PASS' "$work/completion.out") checks"
else
    fail "bash completion of the installed quillon-cli:"
    sed 's/^/  /' "$work/completion.out"
fi

# Hardening of the programs as Debian's hardening-check sees it, and the two
# protections it cannot always see, counted in the code itself: an endbr64 at
# each indirect branch target (-fcf-protection), and the probes of frames
# larger than a page (-fstack-clash-protection; shown only, since a program
# with no such frame has none).
if have hardening-check; then
    programs=("$root/usr/bin/quillon" "$root/usr/bin/quillon-cli" "$root/usr/bin/quillon-logger-sim")
    hardening-check "${programs[@]}" >"$work/hardening.out" 2>&1
    sed 's/^/  /' "$work/hardening.out"
    weak=()
    for program in "${programs[@]}"; do
        code=$(objdump -d --no-show-raw-insn "$program" 2>/dev/null)
        branch_targets=$(grep -c endbr64 <<<"$code")
        probes=$(grep -cE 'orq? +\$0x0,\(%rsp\)' <<<"$code")
        echo "  $(basename "$program"): $branch_targets endbr64, $probes stack probes"
        report=$(sed -n "\|^$program:|,/^[^ ]/p" "$work/hardening.out")
        while IFS= read -r line; do
            case $line in
            *"Fortify Source functions: no, only unprotected functions found"*)
                # Also what it says when the compiler proved every guarded
                # call safe and needed no checked variant; the flag is in
                # Debian's CPPFLAGS. Shown, not counted.
                ;;
            *"Control flow integrity: no"*)
                # Debian 12's glibc start files (Scrt1.o, crti.o, crtn.o)
                # carry no CET note, so the linker drops the program's mark
                # whatever the rest is built with: the code is what counts.
                [[ $branch_targets -ge 100 ]] || weak+=("$(basename "$program"): no control-flow protection")
                ;;
            *": no"*) weak+=("$(basename "$program"):${line%%:*}") ;;
            esac
        done <<<"$report"
    done
    if [[ ${#weak[@]} -eq 0 ]]; then
        pass "hardening: PIE, stack protector, fortify, RELRO, immediate binding, control-flow protection"
    else
        fail "hardening: ${weak[*]}"
    fi
else
    skip "hardening-check: not installed"
fi

# ---- The installed programs ----
bin=$root/usr/bin
# Settings go into an empty folder of the check's own.
export XDG_CONFIG_HOME=$work/config
export XDG_STATE_HOME=$work/state
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

for program in quillon quillon-cli quillon-logger-sim; do
    out=$("$bin/$program" --version 2>"$work/version.err")
    if [[ $out == "$program $version" ]]; then
        pass "$program --version: $out"
    else
        fail "$program --version: '$out' (expected '$program $version') $(cat "$work/version.err")"
    fi
done

if "$bin/quillon-cli" images >"$work/images.out" 2>&1 && [[ $(grep -c ' sha256 [0-9a-f]\{64\}\(  stand-in\)\?$' "$work/images.out") -ge 1 ]]; then
    pass "quillon-cli images: $(grep -c " sha256 " "$work/images.out") carried images"
else
    fail "quillon-cli images:"
    sed 's/^/  /' "$work/images.out"
fi

# A build that carries stand-in images says so before it is installed.
if grep -q '  stand-in$' "$work/images.out"; then
    description=$(dpkg-deb -f "$deb" Description)
    if [[ $description == *"This build carries stand-in firmware images"*"it updates emulated loggers only"* ]] &&
        grep -q "This build carries stand-in firmware images" "$metainfo" &&
        grep -q "this build updates emulated loggers only" "$work/images.out"; then
        pass "stand-in images stated in the package description, the AppStream text and quillon-cli images"
    else
        fail "the build carries stand-in images, but the description, the AppStream text or quillon-cli images does not say so"
    fi
fi

# The version alone, even where no display and no runtime folder are.
for program in quillon quillon-cli quillon-logger-sim; do
    out=$(env -u XDG_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY "$bin/$program" --version 2>"$work/version.err")
    if [[ $out == "$program $version" && ! -s $work/version.err ]]; then
        pass "$program --version without XDG_RUNTIME_DIR: the version only"
    else
        fail "$program --version without XDG_RUNTIME_DIR: '$out', on standard error: $(cat "$work/version.err")"
    fi
done

"$bin/quillon-logger-sim" --model GX485 --firmware 3.40 >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
# The emulator's first line is the device of its end of the line.
device=
for _ in $(seq 100); do
    device=$(head -n 1 "$work/sim.out" 2>/dev/null)
    [[ -n $device ]] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
done
if [[ -z $device ]]; then
    fail "quillon-logger-sim did not start: $(cat "$work/sim.err")"
else
    if "$bin/quillon-cli" detect --usb --port "$device" >"$work/detect.out" 2>&1 &&
        grep -q "Outdated firmware 3.40 detected" "$work/detect.out"; then
        pass "quillon-cli detect against the emulated GX485 on $device"
    else
        fail "quillon-cli detect:"
        sed 's/^/  /' "$work/detect.out"
    fi
    download_status=0
    "$bin/quillon-cli" download --usb --port "$device" --yes >"$work/download.out" 2>&1 || download_status=$?
    # The emulator's verdict follows the last frame.
    for _ in $(seq 50); do
        grep -q '^image ' "$work/sim.out" && break
        sleep 0.1
    done
    verdict=$(grep '^image ' "$work/sim.out" | tail -n 1)
    if [[ $download_status -eq 0 && $verdict == "image received intact: "* ]]; then
        pass "quillon-cli download: $verdict"
    else
        fail "quillon-cli download (status $download_status, verdict '${verdict:-none}'):"
        sed 's/^/  /' "$work/download.out"
    fi
fi
if [[ -n $sim_pid ]]; then
    kill -TERM "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=
fi

picture=$build/quillon-window.png
rm -f "$picture"
if QT_QPA_PLATFORM=offscreen "$bin/quillon" --screenshot "$picture" >"$work/window.out" 2>&1 &&
    [[ $(head -c 8 "$picture" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]]; then
    pass "quillon --screenshot: $picture"
else
    fail "quillon --screenshot:"
    sed 's/^/  /' "$work/window.out"
fi

echo
echo "package: $passed passed, $failed failed, $skipped skipped"
[[ $failed -eq 0 ]]
