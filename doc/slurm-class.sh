#!/bin/sh
# slurm-class.sh SUBMISSIONS OUT [OPTION...]: grades a class on a Slurm
# cluster. It submits a job array of SHARDS tasks (3 unless set), each grading
# its part of the submissions with CPUS cores (2 unless set) into
# OUT/shard-K, and a job that waits for all of them and merges their grades
# into OUT/merged (grades.csv and index.html). The OPTIONs (--random 20,
# --rubric FILE...) go to every shard. It prints the two jobs' numbers.
#
# SUBMISSIONS and OUT must be on a file system that every node sees, and
# worksheet-check on each node's PATH (or WORKSHEET_CHECK its path). Adapt the
# sbatch lines to your site: a partition (--partition), a time limit (--time),
# an account.
#
#   SHARDS=8 CPUS=4 sh slurm-class.sh submissions grades --random 200
#   squeue --me
#
# The merge runs only when every shard exited with 0: a shard that did not
# (one that ran out of time, or exited with 3) leaves it waiting, or
# cancelled where the site kills jobs that cannot run (scancel it then);
# grade that part again, with --resume, and merge as the merge job would.
set -eu
checker=${WORKSHEET_CHECK:-worksheet-check}

# In the jobs, Slurm runs this script again with the part to do.
case ${1:-} in
--shard-job)
    shift
    submissions=$1 out=$2
    shift 2
    exec "$checker" --class "$submissions" --out "$out/shard-$SLURM_ARRAY_TASK_ID" \
        --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" \
        --jobs "${SLURM_CPUS_PER_TASK:-1}" "$@"
    ;;
--merge-job)
    out=$2 shards=$3
    # Every shard's folder, in order (shard-1 ... shard-N): one that is
    # missing is an error of the merge, not a smaller class.
    set --
    k=1
    while [ "$k" -le "$shards" ]; do
        set -- "$@" "$out/shard-$k"
        k=$((k + 1))
    done
    exec "$checker" --merge "$@" --out "$out/merged"
    ;;
esac

if [ $# -lt 2 ]; then
    echo "usage: [SHARDS=N] [CPUS=N] $0 SUBMISSIONS OUT [OPTION...]" >&2
    exit 2
fi
submissions=$1 out=$2
shift 2
mkdir -p "$out"
# sbatch keeps a copy of the script it is given: the jobs run that copy, with
# the submitter's environment (PATH, WORKSHEET_CHECK) and working directory.
# Their logs are slurm-*.log in OUT, so that OUT/shard-* names the shards alone.
shards=$(sbatch --parsable --job-name=grade --array="1-${SHARDS:-3}" \
    --cpus-per-task="${CPUS:-2}" --output="$out/slurm-shard-%a.log" \
    "$0" --shard-job "$submissions" "$out" "$@")
shards=${shards%%;*}
merge=$(sbatch --parsable --job-name=grade-merge --dependency="afterok:$shards" \
    --output="$out/slurm-merge.log" "$0" --merge-job "$out" "${SHARDS:-3}")
echo "shards: job $shards, merge: job ${merge%%;*}"
