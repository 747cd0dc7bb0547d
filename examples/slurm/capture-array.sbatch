#!/bin/bash
# One capture list across a Slurm array job: every task takes its share of
# the list into one shared folder and keeps a report of its own there,
# report-TASK.jsonl. N is the number of shares, the array's size.
#
#   job=$(sbatch --parsable --array=0-3 capture-array.sbatch urls.txt /shared/shots 4)
#   sbatch --dependency=afterok:$job merge-reports.py /shared/shots
#
# A task that failed or was killed is submitted again alone; --resume skips
# what it had written:
#
#   sbatch --array=2 capture-array.sbatch urls.txt /shared/shots 4 --resume
#
# Further arguments go to snapkit capture. SNAPKIT names the program when it
# is not on the PATH.
#SBATCH --job-name=snapkit-capture
#SBATCH --cpus-per-task=2
#SBATCH --time=04:00:00
#SBATCH --output=snapkit-capture-%A_%a.out
set -euo pipefail
if [ $# -lt 3 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "usage: sbatch --array=0-$((${3:-4} - 1)) $0 LIST FOLDER N [snapkit capture options]" >&2
  exit 2
fi
list=$1 out=$2 shares=$3
shift 3
mkdir -p "$out"
# N is given, not taken from the array: a task submitted again alone is an
# array of one. Slurm's SIGTERM at the time limit or on scancel stops the
# batch cleanly; what it finished is in its report.
exec "${SNAPKIT:-snapkit}" capture --batch "$list" --out-dir "$out" \
  --report "$out/report-$SLURM_ARRAY_TASK_ID.jsonl" --shard "auto/$shares" "$@"
