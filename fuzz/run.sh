#!/usr/bin/env bash
# Builds the fuzz targets with clang (CMake preset "fuzz", in build-fuzz/) and runs each one in
# turn for a set time, on one core. Prints per target the executions, their rate, the coverage
# reached and any finding (crash, leak, timeout, out-of-memory), then exits 1 if there was one.
#
# Usage: fuzz/run.sh [SECONDS] [TARGET...]   (default: 60 seconds, every target)
#
# New corpus entries go to build-fuzz/fuzz-work/TARGET/corpus (fuzz/corpus/TARGET holds the seeds
# kept in the repository and is only read); findings go to build-fuzz/fuzz-work/TARGET/artifacts,
# and the fuzzer's own output to build-fuzz/fuzz-work/TARGET/fuzz-0.log. Reproduce a finding with
# build-fuzz/fuzz/TARGET FILE.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(config_fuzzer release_log_fuzzer release_log_diff_fuzzer sftp_reply_fuzzer sftp_queue_fuzzer
           sftp_wire_fuzzer known_hosts_fuzzer)
fi

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing (Debian: apt-get install clang libclang-rt-14-dev)" >&2
  exit 2
fi

cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# Longest input per target: a configuration file is short, a release log can be long, a server
# stream must hold a whole session (about 4 KiB) or a read of several requests.
max_len_of() {
  case "$1" in
    config_fuzzer) echo 4096 ;;
    release_log_fuzzer | release_log_diff_fuzzer) echo 16384 ;;
    sftp_reply_fuzzer) echo 65536 ;;
    *) echo 4096 ;;
  esac
}

found=0
summary=()
for t in "${targets[@]}"; do
  work="$root/build-fuzz/fuzz-work/$t"
  mkdir -p "$work/corpus" "$work/artifacts"
  flags=(-max_total_time="$seconds" -jobs=1 -workers=1 -rss_limit_mb=2048 -timeout=10
         -max_len="$(max_len_of "$t")" -print_final_stats=1 -artifact_prefix="$work/artifacts/")
  case "$t" in
    config_fuzzer | release_log_fuzzer | release_log_diff_fuzzer) flags+=(-dict="$root/fuzz/json.dict") ;;
    sftp_reply_fuzzer) flags+=(-use_value_profile=1) ;;
  esac
  touch "$work/started"
  echo "== $t for ${seconds}s"
  (cd "$work" && "$root/build-fuzz/fuzz/$t" "${flags[@]}" "$work/corpus" "$root/fuzz/corpus/$t" \
     >/dev/null 2>&1) || true
  log="$work/fuzz-0.log"
  # A fuzzer that stops before its first input (a bad flag or dictionary line) leaves no
  # statistics: that is a failure of the run, not a quiet pass.
  execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | awk '{print $2}' ||
           true)"
  rate="$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | tail -1 | awk '{print $2}' ||
          true)"
  cov="$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)"
  findings="$(find "$work/artifacts" -type f -newer "$work/started" -printf '%f ')"
  if [ -z "$execs" ]; then
    findings="did not run ($(tail -1 "$log" 2>/dev/null || echo "no log"))"
  fi
  grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz check failed)' "$log" | head -5 || true
  line="$t: ${execs:-?} executions, ${rate:-?} exec/s, ${cov:-cov: ?}, findings: ${findings:-none}"
  echo "$line"
  summary+=("$line")
  if [ -n "$findings" ]; then found=1; fi
done

echo
echo "== summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
exit "$found"
