# A one-node Slurm cluster of the test's own: munged, slurmctld and slurmd in the foreground, with
# their key, state, spool and logs under one private directory and two free ports of 127.0.0.1,
# so that two runs side by side never meet. Source it after lib.sh and call
# slurm_cluster_start DIR: it exports SLURM_CONF for the client commands, and whatever way the
# test ends (its exit, a signal, or a SIGKILL that no trap sees) DIR/stop tears it all down and
# removes DIR, the test's own files in it too.

slurm_cluster_require() {
  local missing=() command
  [ "$(id -u)" = 0 ] || missing+=("root (the daemons run as SlurmUser=root and start the jobs)")
  for command in munged:munge mungekey:munge slurmctld:slurmctld slurmd:slurmd sbatch:slurm-client \
                 squeue:slurm-client scontrol:slurm-client sinfo:slurm-client scancel:slurm-client python3:python3; do
    command -v "${command%%:*}" > /dev/null || missing+=("${command%%:*} (Debian package ${command#*:})")
  done
  [ ${#missing[@]} -eq 0 ] ||
    fail "cannot start a Slurm cluster, missing: $(printf '%s; ' "${missing[@]}")run scripts/install-deps.sh as root"
}

# Every process of the cluster carries SLURM_CONF=<its slurm.conf> in its environment (the
# daemons, slurmstepd, the jobs): that, not a name, is how the teardown finds them.
write_stop_script() {
  cat > "$1/stop" <<'STOP'
#!/usr/bin/env bash
# stop DIR [PID-TO-SPARE]: cancels the cluster's jobs, ends its processes, removes DIR.
# Only the client commands get the marker: this script and its subshells must not carry it.
[ -z "${SLURM_CONF:-}" ] || exec env -u SLURM_CONF "$0" "$@"
root=$1 spare=${2:-}
marker=SLURM_CONF=$root/slurm.conf
ours() {
  local file p
  for file in $(grep -lzxF -- "$marker" /proc/[0-9]*/environ 2> /dev/null); do
    p=${file#/proc/} p=${p%/environ}
    [ "$p" = "$$" ] || [ "$p" = "$spare" ] || echo "$p"
  done
}
if env "$marker" timeout 5 scancel --quiet --user root 2> /dev/null; then
  for _ in $(seq 50); do [ -z "$(env "$marker" timeout 5 squeue -h 2> /dev/null)" ] && break; sleep 0.1; done
fi
for signal in TERM KILL; do
  pids=$(ours)
  [ -z "$pids" ] && break
  kill -s $signal $pids 2> /dev/null
  for _ in $(seq 50); do [ -z "$(ours)" ] && break; sleep 0.1; done
done
rm -rf "$root"
STOP
  chmod +x "$1/stop"
}

slurm_cluster_stop() {
  [ -n "${slurm_root:-}" ] && [ -x "$slurm_root/stop" ] || return 0
  # The guard carries the marker too, so this ends it as well.
  "$slurm_root/stop" "$slurm_root" $$
  slurm_root=""
}

slurm_cluster_logs() {
  local log
  for log in "$slurm_root"/log/*; do
    echo "--- $log (last lines)" >&2
    tail -n 15 "$log" >&2
  done
}

slurm_cluster_start() {
  slurm_cluster_require
  slurm_root=$1
  mkdir -p "$slurm_root"/{munge,run,log,state,spool}
  # munged insists that its socket's directories be searchable by all and its key private.
  chmod 755 "$slurm_root" "$slurm_root/run"
  chmod 700 "$slurm_root/munge"
  export SLURM_CONF=$slurm_root/slurm.conf
  write_stop_script "$slurm_root"
  trap slurm_cluster_stop EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  # A guard in a session of its own outlives a SIGKILL of the test (or of its process group) and
  # then tears the cluster down.
  setsid bash -c 'while kill -0 "$1" 2> /dev/null; do sleep 1; done; exec "$2/stop" "$2"' guard $$ "$slurm_root" \
    < /dev/null > /dev/null 2>&1 &

  mungekey --create --keyfile="$slurm_root/munge/munge.key" ||
    fail "mungekey could not create a key in $slurm_root/munge"
  local socket=$slurm_root/run/munge.sock
  munged -F --socket="$socket" --key-file="$slurm_root/munge/munge.key" --pid-file="$slurm_root/run/munged.pid" \
    --seed-file="$slurm_root/munge/seed" --log-file="$slurm_root/log/munged.log" > "$slurm_root/log/munged.out" 2>&1 &

  local node ports cpus memory
  node=$(slurmd -C | head -n 1)
  cpus=$(sed -nE 's/.* CPUs=([0-9]+).*/\1/p' <<< "$node")
  memory=$(sed -nE 's/.* RealMemory=([0-9]+).*/\1/p' <<< "$node")
  [ -n "$cpus" ] && [ -n "$memory" ] || fail "slurmd -C did not give the node's CPUs and memory: $node"
  ports=$(python3 -c 'import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets: s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')
  cat > "$SLURM_CONF" <<CONF
ClusterName=kelptest
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=${ports% *}
SlurmdPort=${ports#* }
CommunicationParameters=NoInAddrAny
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$slurm_root/state
SlurmdSpoolDir=$slurm_root/spool
SlurmctldPidFile=$slurm_root/run/slurmctld.pid
SlurmdPidFile=$slurm_root/run/slurmd.pid
SlurmctldLogFile=$slurm_root/log/slurmctld.log
SlurmdLogFile=$slurm_root/log/slurmd.log
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
SlurmctldTimeout=10
SlurmdTimeout=10
MessageTimeout=5
KillWait=2
InactiveLimit=0
MinJobAge=600
# A dependent job starts within a second of the last one it waits for, not after the defaults' 3 s.
SchedulerParameters=sched_interval=1
NodeName=kelpnode NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=kelp Nodes=kelpnode Default=YES MaxTime=INFINITE State=UP
CONF

  local _
  for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
  [ -S "$socket" ] || { slurm_cluster_logs; fail "munged did not start"; }
  slurmctld -D > "$slurm_root/log/slurmctld.out" 2>&1 &
  local controller=$!
  slurmd -D -N kelpnode > "$slurm_root/log/slurmd.out" 2>&1 &
  local node_daemon=$!
  for _ in $(seq 150); do
    [ "$(timeout 10 sinfo -h -n kelpnode -o %T 2> /dev/null)" = idle ] && return 0
    kill -0 "$controller" "$node_daemon" 2> /dev/null || { slurm_cluster_logs; fail "slurmctld or slurmd ended at start (logs above)"; }
    sleep 0.2
  done
  slurm_cluster_logs
  fail "the Slurm node did not become idle within 30 s (logs above)"
}

# slurm_job_wait JOBID SECONDS: waits until the job has ended and sets job_state to its final
# state. It runs in the test's shell, not a subshell, so that no poll outlives a killed test.
slurm_job_wait() {
  local _
  job_state=""
  for _ in $(seq $(($2 * 5))); do
    job_state=$(timeout 10 scontrol show job -o "$1" 2> /dev/null | sed -nE 's/.*JobState=([A-Z_]+).*/\1/p' | sort -u | tr '\n' ' ')
    job_state=${job_state% }
    case $job_state in
      *PENDING* | *RUNNING* | *CONFIGURING* | *COMPLETING* | *SUSPENDED* | "") sleep 0.2 ;;
      *) return 0 ;;
    esac
  done
  slurm_cluster_logs
  fail "job $1 had not ended after $2 s (state: ${job_state:-unknown})"
}
