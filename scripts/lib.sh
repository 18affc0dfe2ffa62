# shellcheck shell=bash
# Sourced by the scripts that take no arguments, after they define usage():
#   . "$(dirname "$0")/lib.sh"
#   expect_no_arguments "" "$@"    (or a hint in place of "", added to the refusal)
# Sets root, the repository's top folder.

# shellcheck disable=SC2034  # read by the scripts that source this
root=$(cd "$(dirname "$0")/.." && pwd)

# -h or --help: usage, status 0. Any other argument: a one-line refusal, status 2.
expect_no_arguments() {
  local hint=$1
  shift
  case "${1:-}" in
    -h | --help) usage; exit 0 ;;
    "") ;;
    *) echo "$(basename "$0"): no arguments expected${hint:+, $hint} (try --help)" >&2; exit 2 ;;
  esac
}
