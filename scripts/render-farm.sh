#!/usr/bin/env bash
# Renders a batch with tolvo-render over many machines through GNU parallel.
# Each input is a job of its own, run on whichever host has a free slot; a job
# that fails is run again (on another host when there is one); the per-file
# JSON reports are gathered into one, and the exit status is the number of
# files that failed, as GNU parallel counts failed jobs (101 for more than a
# hundred; 255 when the batch could not run at all).
#
# Usage: scripts/render-farm.sh -S HOSTS -d DIR [options] [-- TOLVO-RENDER OPTIONS] < INPUT-LIST
# See --help.
set -uo pipefail

usage() {
    cat <<'EOF'
Usage: scripts/render-farm.sh -S HOSTS -d DIR [options] [-- TOLVO-RENDER OPTIONS] < LIST
       find stems -name '*.wav' | scripts/render-farm.sh -S 8/render1,8/render2 -d rendered -- --preset "Punchier Drums"

The inputs are read one per line from standard input (or from -a LIST), as
paths relative to the current folder. Each output goes to DIR under its
input's own path (stems/a/kick.wav -> DIR/stems/a/kick.wav), as
`tolvo-render -d DIR --keep-folders` would name it.

  -S, --sshlogin HOSTS    the hosts, as GNU parallel takes them ("8/render1,
                          render2", ":" for this machine); repeatable
      --sshloginfile FILE the hosts, one per line
  -d, --output-dir DIR    where the outputs go (a relative path unless --shared)
  -a, --arg-file LIST     read the inputs from LIST instead of standard input
  -r, --report FILE       the gathered JSON report (default DIR/report.json)
      --shared            every host sees the current folder at the same path
                          (a shared or network file system): nothing is
                          copied. Without it each input is copied to its host
                          and the outputs copied back (rsync over ssh)
      --retries N         run a failed file up to N more times (default 2)
      --renderer PATH     tolvo-render on the hosts (default: the one on the
                          host's PATH, else ~/.local/bin/tolvo-render, where
                          scripts/demo.sh installs it)
      --ssh COMMAND       the ssh command GNU parallel uses (default: ssh)
  -h, --help              this text

Everything after "--" goes to each tolvo-render as it is (--set, --preset,
--format, --plots, --overwrite, ...). Exit status: the number of files that
failed (0 when all were rendered), 101 for more than a hundred, 255 when the
batch could not run.
EOF
}

fail() {
    echo "render-farm.sh: $*" >&2
    exit 255
}

logins=()
loginfile=""
out=""
report=""
list="-"
shared=0
retries=2
renderer=""
ssh=""
while [ $# -gt 0 ]; do
    case "$1" in
        -S|--sshlogin) [ $# -ge 2 ] || fail "$1 needs a value"; logins+=("$2"); shift 2 ;;
        --sshloginfile) [ $# -ge 2 ] || fail "$1 needs a value"; loginfile="$2"; shift 2 ;;
        -d|--output-dir) [ $# -ge 2 ] || fail "$1 needs a value"; out="$2"; shift 2 ;;
        -a|--arg-file) [ $# -ge 2 ] || fail "$1 needs a value"; list="$2"; shift 2 ;;
        -r|--report) [ $# -ge 2 ] || fail "$1 needs a value"; report="$2"; shift 2 ;;
        --shared) shared=1; shift ;;
        --retries) [ $# -ge 2 ] || fail "$1 needs a value"; retries="$2"; shift 2 ;;
        --renderer) [ $# -ge 2 ] || fail "$1 needs a value"; renderer="$2"; shift 2 ;;
        --ssh) [ $# -ge 2 ] || fail "$1 needs a value"; ssh="$2"; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        --) shift; break ;;
        *) fail "unknown option $1 (see --help)" ;;
    esac
done
options=("$@")

# given OPTION: whether OPTION is among tolvo-render's options.
given() {
    local option
    for option in "${options[@]+"${options[@]}"}"; do [ "$option" = "$1" ] && return 0; done
    return 1
}

command -v parallel >/dev/null || fail "GNU parallel is not installed (Debian: apt-get install parallel)"
command -v jq >/dev/null || fail "jq is not installed (Debian: apt-get install jq)"
[ ${#logins[@]} -gt 0 ] || [ -n "$loginfile" ] || fail "no hosts: give -S HOSTS (\":\" is this machine) or --sshloginfile"
[ -n "$out" ] || fail "no output folder: give -d DIR"
# This machine alone sees the files where they are.
if [ -z "$loginfile" ] && [ "${logins[*]}" = ":" ]; then
    shared=1
fi
if [ $shared -eq 0 ]; then
    for login in "${logins[@]+"${logins[@]}"}"; do
        [[ ",$login," != *",:,"* ]] ||
            fail "\":\" (this machine) runs jobs where the files are, not in a copy: give --shared, or name this machine as a host to reach through ssh"
    done
fi
[[ "$retries" =~ ^[0-9]+$ ]] || fail "--retries takes a number, not \"$retries\""
if [ $shared -eq 0 ]; then
    # The outputs come back into the same relative place from each host's
    # scratch folder.
    [[ "$out" != /* ]] || fail "-d must be a relative path when the files are copied (or give --shared)"
    # A file copied back replaces what is there; tolvo-render's own refusal
    # to overwrite happens on the host, which sees an empty folder.
    if ! given --overwrite && [ -d "$out" ] && [ -n "$(find "$out" -mindepth 1 -not -name "$(basename "${report:-report.json}")" -print -quit)" ]; then
        fail "$out already holds files; give tolvo-render's --overwrite (after --) to replace them, or another folder"
    fi
fi
report="${report:-$out/report.json}"
mkdir -p "$out" || fail "cannot create $out"

inputs="$(mktemp)"
# GNU parallel writes its results as JSON lines to a name ending in .json.
results="$(mktemp --suffix=.json)"
trap 'rm -f "$inputs" "$results"' EXIT
if [ "$list" = "-" ]; then cat >"$inputs"; else cat -- "$list" >"$inputs" || fail "cannot read $list"; fi
# One path a line, as any editor writes a list.
sed -i -e 's/\r$//' -e '/^$/d' "$inputs"
count=$(wc -l <"$inputs")
[ "$count" -gt 0 ] || fail "no inputs (one per line on standard input, or -a LIST)"

# One file per job: the folder first, so that a failed job still has one to
# copy back; the report on standard output, which GNU parallel keeps.
quoted=""
[ ${#options[@]} -gt 0 ] && quoted=$(printf ' %q' "${options[@]}")
# A shell started through ssh may not have ~/.local/bin, where
# scripts/demo.sh installs tolvo-render, on its PATH.
if [ -n "$renderer" ]; then
    program=$(printf %q "$renderer")
else
    program='"$(command -v tolvo-render || echo "$HOME/.local/bin/tolvo-render")"'
fi
# Each job renders one input of the batch, and leaves out what tolvo-render
# wrote, as a local batch does, unless told to include it.
batch=" --skip-rendered"
given --include-rendered && batch=""
job="mkdir -p $(printf %q "$out")/{//} && $program {} -d $(printf %q "$out")/{//} --json --quiet$batch$quoted"

# GNU parallel counts the first try among its tries (and takes 0 for ever).
arguments=(--will-cite --retries $((retries + 1)) --results "$results" --arg-file "$inputs")
for login in "${logins[@]+"${logins[@]}"}"; do arguments+=(--sshlogin "$login"); done
[ -n "$loginfile" ] && arguments+=(--sshloginfile "$loginfile")
[ -n "$ssh" ] && arguments+=(--ssh "$ssh")
if [ $shared -eq 1 ]; then
    arguments+=(--workdir .)
else
    arguments+=(--workdir ... --transferfile {} --return "$out/{//}" --cleanup)
fi

rm -f "$results"
parallel "${arguments[@]}" "$job"
status=$?
[ -s "$results" ] || exit $((status == 0 ? 255 : status))

# The reports, one for each job's last run, gathered into one document: paths
# as this machine sees them, and a job that left no report counted as failed
# with what its host said.
jq -s --arg out "$out" --arg here "$PWD" --argjson copied $((1 - shared)) '
    def local: if $copied == 1 then sub("^.*?/\\.parallel/tmp/[^/]+/"; $here + "/") else . end;
    def absolute: if startswith("/") then . else $here + "/" + . end;
    def entries:
        . as $job
        | ($job.Stdout | try fromjson catch null) as $report
        | if ($report | type) == "object" and ($report.files | type) == "array" and ($report.files | length) > 0
          then $report.files[]
               | .input = ($job.V[0] | absolute)
               | (if .output then .output |= local else . end)
               | (if .plot then .plot |= local else . end)
               | .host = $job.Host
          else { input: ($job.V[0] | absolute), ok: false, host: $job.Host,
                 error: ("no report: exit " + ($job.Exitval | tostring)
                         + (if $job.Signal != 0 then ", signal " + ($job.Signal | tostring) else "" end)
                         + (if ($job.Stderr | length) > 0 then ": " + ($job.Stderr | rtrimstr("\n")) else "" end)) }
          end;
    (map(.Stdout | try fromjson catch null) | map(select(type == "object")) | first // {}) as $any
    | ([.[] | entries] | group_by(.input) | map(last)) as $files
    | { tool: "tolvo-render", version: ($any.version // null),
        hosts: ([$files[].host] | unique),
        summary: { files: ($files | length),
                   rendered: ([$files[] | select(.ok and (.leftOut | not))] | length),
                   failed: ([$files[] | select(.ok | not)] | length),
                   clipped: ([$files[] | select((.clippedSamples // 0) > 0)] | length),
                   leftOut: ([$files[] | select(.leftOut == true)] | length) },
        files: $files }' "$results" >"$report.tmp" && mv "$report.tmp" "$report" || fail "cannot gather the reports"

jq -r --arg report "$report" '"\(.summary.rendered) of \(.summary.files) files rendered on \(.hosts | length) host(s)"
       + (if .summary.failed > 0 then ", \(.summary.failed) failed:" else "" end),
       (.files[] | select(.ok | not) | "  \(.input): \(.error)"),
       "report: \($report)"' "$report" >&2
# A job can end well by GNU parallel's count yet leave no report (its host
# could not start the renderer): the gathered count of failures stands.
failed=$(jq '.summary.failed' "$report") || fail "cannot read $report"
[ "$failed" -le 100 ] || failed=101
exit $((failed > status ? failed : status))
