#!/bin/bash
# A sweep as a Slurm job array, one shard per array task, each writing its
# own cube beside this script's working folder. Submit, then merge:
#   sbatch --wait examples/slurm/sweep.sbatch
#   slipkit merge part-*.nc -o sweep.nc
# SLIPKIT names the tool when it is not on the PATH of the nodes.
#SBATCH --job-name=slipkit-sweep
#SBATCH --array=1-4
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=2
#SBATCH --output=sweep-%A_%a.log
set -euo pipefail
"${SLIPKIT:-slipkit}" sweep --type tr,tl --strike 0:180:15 --alpha 1,2 \
  --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" \
  --cube "part-$SLURM_ARRAY_TASK_ID.nc" -j "${SLURM_CPUS_PER_TASK:-1}"
