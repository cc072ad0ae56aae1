#!/bin/bash
# A sweep as a Slurm job array, one shard per array task, each writing its
# own cube beside this script's working folder. Submit, then merge:
#   sbatch --wait examples/slurm/sweep.sbatch
#   slipkit merge part-*.nc -o sweep.nc
# A shard that failed runs again alone, its cube replaced:
#   sbatch --wait --array=3 examples/slurm/sweep.sbatch
# SLIPKIT names the tool when it is not on the PATH of the nodes.
#SBATCH --job-name=slipkit-sweep
#SBATCH --array=1-4
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=2
#SBATCH --output=sweep-%A_%a.log
set -euo pipefail

# The whole sweep's shards, set here once beside the --array line above:
# each task is one shard of these, whatever array runs it, so that a task
# run again alone is the same shard. The array's ids count from `first` in
# steps of `step`: 1 and 1 for --array=1-4; 0 and 1 for --array=0-3; 0 and
# 10 for --array=0-30:10. Change the three with the --array line.
shards=4
first=1
step=1

id=${SLURM_ARRAY_TASK_ID:?run this script with sbatch, as an array job}
offset=$((id - first))
if ((offset < 0 || offset % step != 0 || offset / step >= shards)); then
  echo "sweep.sbatch: array task $id is none of the $shards shards counted from $first in steps of $step; see the lines beside --array" >&2
  exit 1
fi
shard=$((offset / step + 1))
"${SLIPKIT:-slipkit}" sweep --type tr,tl --strike 0:180:15 --alpha 1,2 \
  --shard "$shard/$shards" --cube "part-$shard.nc" -j "${SLURM_CPUS_PER_TASK:-1}"
