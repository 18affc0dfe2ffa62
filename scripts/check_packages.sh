#!/usr/bin/env bash
# Makes the Debian packages from a build folder that is already built and checks them: their
# files, the programs run from an unpacked copy, the manual pages, the shell completions
# (syntax, behaviour in bash, every option of --help present) and lintian.
set -euo pipefail

usage() {
  cat <<'EOF_USAGE'
Usage: scripts/check_packages.sh

Runs CPack in an existing, built build folder (no second build) and checks the two
packages:
  - dpkg-deb -c lists every file that the install rules put in the package's component, each
    program with its manual page and completions, each in its own package (scanner-probe in
    scanner-tui); Depends is filled in
  - unpacked with dpkg -x into a temporary root, every program's --version and --help run
    from there, and the programs are stripped
  - hardening-check passes on every program (PIE, stack protector, fortified functions,
    RELRO, BIND_NOW, and control-flow protection where the release's start files allow it),
    and on amd64 the code carries control-flow (endbr64) and stack-clash (stack probe)
    instructions
  - the manual pages give no warning under mandoc -T lint and groff -ww
  - every option that --help lists is in the manual page and in each completion
  - bash -n, zsh -n and fish -n accept the completions, and bash completes
    "--pro" to "--protocol" and "--protocol " to "ws quic"
  - lintian reports no error and no hardening tag
Prints one line per check and ends with status 1 when any failed.

Settings: BUILD_DIR (default build/). Needs what scripts/setup.sh --test installs.
  -h, --help  show this help and exit
EOF_USAGE
}

# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
expect_no_arguments "" "$@"
build_dir=${BUILD_DIR:-$root/build}

failed=0
ok() { echo "check_packages: ok: $*"; }
fail() {
  echo "check_packages: FAILED: $*" >&2
  failed=$((failed + 1))
}

if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  echo "check_packages: FAILED: $build_dir is not a configured build folder (scripts/build.sh makes one)" >&2
  exit 1
fi
missing=()
for tool in dpkg-deb dpkg-shlibdeps file lintian hardening-check objdump mandoc groff zsh fish; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[[ -f /usr/share/bash-completion/bash_completion ]] || missing+=(bash-completion)
if ((${#missing[@]} > 0)); then
  echo "check_packages: FAILED: missing ${missing[*]} (scripts/setup.sh --test installs them)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- make the packages -------------------------------------------------------------------
if ! SKIP_SETUP=1 BUILD_DIR=$build_dir "$root/scripts/package.sh" >"$work/package.log" 2>&1; then
  cat "$work/package.log" >&2
  echo "check_packages: FAILED: scripts/package.sh could not make the packages" >&2
  exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
package_version=$(sed -n 's/^SCANNER_PACKAGE_VERSION:INTERNAL=//p' "$build_dir/CMakeCache.txt")
arch=$(dpkg --print-architecture)
tui_deb=$build_dir/packages/scanner-tui_${package_version}_${arch}.deb
sim_deb=$build_dir/packages/scanner-sim_${package_version}_${arch}.deb
for deb in "$tui_deb" "$sim_deb"; do
  if [[ ! -f "$deb" ]]; then
    echo "check_packages: FAILED: no $deb" >&2
    exit 1
  fi
done
ok "made $(basename "$tui_deb") and $(basename "$sim_deb")"

# ---- contents ----------------------------------------------------------------------------
# What each package must hold is what the install rules put in its component (installed here into
# a temporary folder, as CPack does), with the program that is each package's reason to exist.
# expect_contents DEB PACKAGE COMPONENT MAIN_PROGRAM "ABSENT_PROGRAM...": those files are in DEB,
# the other package's programs are not, every program has its manual page and completions, and
# the control fields are filled in.
expect_contents() {
  local deb=$1 package=$2 component=$3 main_program=$4 absent=$5 path program expected=0
  dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./||' >"$work/$package.list"
  DESTDIR=$work/install-$component cmake --install "$build_dir" --component "$component" --prefix /usr >/dev/null
  (cd "$work/install-$component" && find . -type f -o -type l) | sed 's|^\./||' | sort >"$work/$package.expected"
  while read -r path; do
    expected=$((expected + 1))
    grep -qxF "$path" "$work/$package.list" || fail "$package: $path is missing"
  done <"$work/$package.expected"
  for path in "usr/bin/$main_program" "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.Debian.gz"; do
    grep -qxF "$path" "$work/$package.list" || fail "$package: $path is missing"
  done
  for program in $(sed -n 's|^usr/bin/||p' "$work/$package.list"); do
    for path in "usr/share/man/man1/$program.1.gz" "usr/share/bash-completion/completions/$program" \
      "usr/share/zsh/vendor-completions/_$program" "usr/share/fish/vendor_completions.d/$program.fish"; do
      grep -qxF "$path" "$work/$package.list" || fail "$package: $program has no $path"
    done
  done
  for program in $absent; do
    ! grep -qxF "usr/bin/$program" "$work/$package.list" || fail "$package: holds usr/bin/$program of the other package"
  done
  [[ $(dpkg-deb -f "$deb" Package) == "$package" ]] || fail "$package: control field Package is $(dpkg-deb -f "$deb" Package)"
  [[ $(dpkg-deb -f "$deb" Version) == "$package_version" ]] || fail "$package: Version is not $package_version"
  [[ $(dpkg-deb -f "$deb" Depends) == *libc6* ]] || fail "$package: Depends lacks libc6 (dpkg-shlibdeps did not run?)"
  [[ -n $(dpkg-deb -f "$deb" Maintainer) && -n $(dpkg-deb -f "$deb" Section) ]] ||
    fail "$package: Maintainer or Section is empty"
  ok "$package holds the $expected files of its install rules"
}
# The probe is where the client is: whoever has the client can find out why it does not connect.
expect_contents "$tui_deb" scanner-tui client scanner-tui "scanner-sim"
grep -qxF usr/bin/scanner-probe "$work/scanner-tui.list" || fail "scanner-tui: usr/bin/scanner-probe is missing"
for path in README.md LICENSE changelog.gz; do
  grep -qxF "usr/share/doc/scanner-tui/$path" "$work/scanner-tui.list" || fail "scanner-tui: usr/share/doc/scanner-tui/$path is missing"
done
# (Words tested on captured text: "producer | grep -q" fails under pipefail when grep stops early.)
[[ $(dpkg-deb -f "$tui_deb" Description) == *scanner-probe* ]] ||
  fail "scanner-tui: the package description does not name scanner-probe"
[[ $(dpkg-deb -f "$tui_deb" Replaces) == "scanner-sim (<< $package_version)" ]] ||
  fail "scanner-tui: Replaces is not 'scanner-sim (<< $package_version)', which held scanner-probe before"
expect_contents "$sim_deb" scanner-sim tools scanner-sim "scanner-tui scanner-probe"

# ---- the programs, unpacked --------------------------------------------------------------
unpacked=$work/root
dpkg -x "$tui_deb" "$unpacked"
dpkg -x "$sim_deb" "$unpacked"
bin=$unpacked/usr/bin

expected_version=$("$build_dir/src/main/scanner-tui" --version)
if shown=$("$bin/scanner-tui" --version) && [[ "$shown" == "$expected_version" && "$shown" == "scanner-tui $version "* ]]; then
  ok "unpacked scanner-tui --version: $shown"
else
  fail "unpacked scanner-tui --version printed '${shown:-}', expected '$expected_version'"
fi
# Every program of both packages answers --help with a usage text and --version with its version.
for program in $(sed -n 's|^usr/bin/||p' "$work/scanner-tui.list" "$work/scanner-sim.list"); do
  if [[ $("$bin/$program" --version) == "$program $version "* ]]; then
    ok "unpacked $program --version"
  else
    fail "unpacked $program --version did not print '$program $version ...'"
  fi
  if "$bin/$program" --help >"$work/$program.help" && grep -q "^Usage: $program" "$work/$program.help"; then
    ok "unpacked $program --help"
  else
    fail "unpacked $program --help did not print its usage"
  fi
done
for program in "$bin"/*; do
  if [[ $(file --brief "$program") == *'not stripped'* ]]; then
    fail "$(basename "$program") is not stripped"
  fi
done

# ---- hardening ---------------------------------------------------------------------------
# hardening-check's options for this system:
#  - control-flow protection is a property the linker gives a program only when every object in
#    it has it; where this release's C start files (Scrt1.o) lack it, as Debian 12's and 13's do,
#    no program built here can have it (Debian's own, tmux or curl, say "no" there too), so the
#    check looks for the instructions instead (below);
#  - the branch-protection check (newer hardening-check) is about arm64 alone;
#  - the stack-clash check (newer hardening-check) says "unknown" for the probes that g++ writes
#    (Debian's own tmux too) and does not fail: the probes are counted below.
hardening_options=()
start_files=$(g++ -print-file-name=Scrt1.o 2>/dev/null || true)
start_file_notes=$(readelf -n "$start_files" 2>/dev/null || true)
if [[ $arch == amd64 && ! $start_file_notes =~ x86\ feature:.*IBT ]]; then
  hardening_options+=(--nocfprotection)
  ok "this release's start files ($start_files) carry no control-flow mark: checking the instructions instead"
fi
hardening_help=$(hardening-check --help 2>&1 || true)
if [[ $arch != arm64 && $hardening_help == *--nobranchprotection* ]]; then
  hardening_options+=(--nobranchprotection)
fi
for program in "$bin"/*; do
  name=$(basename "$program")
  if report=$(hardening-check "${hardening_options[@]}" "$program"); then
    ok "$name: hardening-check ${hardening_options[*]} passes ($(grep -E ': yes' <<<"$report" | sed -E 's/^ *([^:]*):.*/\1/' | paste -sd ',' | sed 's/,/, /g'))"
  else
    fail "$name: hardening-check: $(grep -E ': (no|unknown)' <<<"$report" | sed 's/^ *//' | paste -sd ';')"
  fi
  if [[ $arch == amd64 ]]; then
    # -fcf-protection starts each function with endbr64: about as many as functions, where
    # a program built without it has the two of the start files. -fstack-clash-protection
    # probes every page of a large frame with an "or" of 0 into the stack ("or QWORD PTR
    # [rsp+N],0x0"; g++ 16 writes "or BYTE PTR [rsp],0x0").
    read -r branch_targets returns probes < <(objdump -d --no-show-raw-insn -M intel "$program" |
      awk '/\tendbr64/ { e++ } /\tret/ { r++ } /\tor +(QWORD|DWORD|WORD|BYTE) PTR \[rsp(\+0x[0-9a-f]+)?\],0x0/ { p++ }
           END { print e + 0, r + 0, p + 0 }')
    if ((branch_targets * 2 >= returns)); then
      ok "$name: built with -fcf-protection ($branch_targets endbr64, $returns returns)"
    else
      fail "$name: only $branch_targets endbr64 for $returns returns: built without -fcf-protection?"
    fi
    if ((probes > 0)); then
      ok "$name: built with -fstack-clash-protection ($probes stack probes)"
    else
      fail "$name: no stack probe: built without -fstack-clash-protection?"
    fi
  fi
done

# ---- manual pages ------------------------------------------------------------------------
for page in "$unpacked"/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page" .gz)
  zcat "$page" >"$work/$name"
  lint=$(cd "$work" && mandoc -T lint -W style "$name" 2>&1 || true)
  typeset=$(groff -ww -z -man "$work/$name" 2>&1 || true)
  terminal=$(groff -ww -z -man -T utf8 "$work/$name" 2>&1 || true)
  if [[ -z "$lint$typeset$terminal" ]]; then
    ok "$name: mandoc -T lint and groff -ww give no warning"
  else
    fail "$name: $(printf '%s\n' "$lint" "$typeset" "$terminal" | sed '/^$/d')"
  fi
done

# ---- completions -------------------------------------------------------------------------
share=$unpacked/usr/share
for program in scanner-tui scanner-sim scanner-probe; do
  bash_file=$share/bash-completion/completions/$program
  zsh_file=$share/zsh/vendor-completions/_$program
  fish_file=$share/fish/vendor_completions.d/$program.fish
  bash -n "$bash_file" || fail "bash -n rejects $bash_file"
  zsh -n "$zsh_file" || fail "zsh -n rejects $zsh_file"
  fish -n "$fish_file" || fail "fish -n rejects $fish_file"

  # Every option that --help names, in the manual page and in each completion.
  sed 's/\\-/-/g' "$work/$program.1" >"$work/$program.1.text"
  undocumented=()
  for option in $(grep -oE -- '--[a-z0-9][a-z0-9-]*' "$work/$program.help" | sort -u); do
    grep -qF -- "$option" "$work/$program.1.text" || undocumented+=("$option (manual page)")
    grep -qE -- "(^|[ '(])$option([ '=)]|$)" "$bash_file" || undocumented+=("$option (bash)")
    grep -qE -- "(^|[ ',{])$option([=[}]|$)" "$zsh_file" || undocumented+=("$option (zsh)")
    grep -qE -- "-l ${option#--}( |$)" "$fish_file" || undocumented+=("$option (fish)")
  done
  if ((${#undocumented[@]} == 0)); then
    ok "$program: every option of --help is in the manual page and the completions"
  else
    fail "$program: not covered: ${undocumented[*]}"
  fi
done
ok "bash -n, zsh -n and fish -n accept the completions"

# Bash completion as a shell would do it: bash-completion's loader finds the packaged file.
mkdir -p "$work/files"
touch "$work/files/cert.pem" "$work/files/other.txt"
# Each case: the command line up to the cursor | the completions expected (in order).
completion_cases=(
  "scanner-tui --pro|--protocol"
  "scanner-tui --protocol |ws quic"
  "scanner-tui --protocol=|ws quic"
  "scanner-tui --protocol q|quic"
  "scanner-tui --max-rows |"
  "scanner-tui --api|--api-key"
  "scanner-sim --tls|--tls-version"
  "scanner-sim --tls-version |1.2 1.3"
  "scanner-sim --cert $work/files/c|$work/files/cert.pem"
  "scanner-sim --key=$work/files/o|$work/files/other.txt"
  "scanner-sim --refuse-upgrade |401 403 429 503"
  "scanner-sim --close-code 10|1000 1001 1011"
  "scanner-sim --vers|--version"
  "scanner-probe --time|--timeout"
  "scanner-probe --max|--max-rows"
  "scanner-probe --protocol |ws quic"
  "scanner-probe --rec|--record"
  "scanner-probe --record $work/files/o|$work/files/other.txt"
)
# shellcheck disable=SC2016 # expanded by the inner shell
if results=$(XDG_DATA_DIRS=$share BASH_COMPLETION_USER_DIR=$work/none bash -c '
  source /usr/share/bash-completion/bash_completion
  for entry in "$@"; do
    line=${entry%%|*}
    read -ra parts <<<"$line"
    words=()
    for word in "${parts[@]}"; do
      if [[ $word == --*=* ]]; then words+=("${word%%=*}" "=" "${word#*=}"); else words+=("$word"); fi
    done
    [[ $line == *" " ]] && words+=("")
    __load_completion "${words[0]}" || { echo "no completion loaded for ${words[0]}"; continue; }
    registered=$(complete -p "${words[0]}")
    function=${registered#*-F }
    function=${function%% *}
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    "$function" "${words[0]}" "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}"
    echo "$line|${COMPREPLY[*]}"
  done' bash "${completion_cases[@]}" 2>&1); then
  mapfile -t got <<<"$results"
  for i in "${!completion_cases[@]}"; do
    if [[ "${got[i]:-}" == "${completion_cases[i]}" ]]; then
      ok "bash completes '${completion_cases[i]%%|*}' to '${completion_cases[i]#*|}'"
    else
      fail "bash completion of '${completion_cases[i]%%|*}': expected '${completion_cases[i]#*|}', got '${got[i]#*|}'"
    fi
  done
else
  fail "bash completion test did not run: $results"
fi

# ---- lintian -----------------------------------------------------------------------------
if lintian --fail-on error --display-info "$tui_deb" "$sim_deb" >"$work/lintian.log" 2>&1; then
  ok "lintian: no error ($(grep -c '^[WI]:' "$work/lintian.log" || true) warnings and notes)"
  grep '^[WI]:' "$work/lintian.log" | sed 's/^/check_packages:   /' || true
else
  grep -v 'running with root privileges' "$work/lintian.log" >&2 || true
  fail "lintian reports errors"
fi
if grep -E '^[EWIP]: [^ ]+: hardening-' "$work/lintian.log" >"$work/lintian-hardening.log"; then
  fail "lintian reports hardening tags: $(paste -sd ';' "$work/lintian-hardening.log")"
else
  ok "lintian: no hardening tag"
fi

if ((failed > 0)); then
  echo "check_packages: $failed check(s) FAILED" >&2
  exit 1
fi
echo "check_packages: all checks passed"
