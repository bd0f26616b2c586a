#!/usr/bin/env python3
"""slurm_check.py CHECKER CLASS SCRIPT WORK: grades the class in CLASS on a
Slurm cluster of one node that it starts on 127.0.0.1, in WORK, with the
teachers' recipe SCRIPT (doc/slurm-class.sh): a job array of three shards and
a merge that depends on them. Each submission is graded by one shard, and
the merged grades.csv is the one that a single `worksheet-check --class` run
writes, apart from the times. Where CHECKER has
no --shard yet, a stand-in checker takes its place in the recipe: each shard
writes its part's number, and the merge joins them in order, which shows that
the recipe runs every shard with its number and the merge after all of them.

It needs root (Slurm's daemons run as root here) and Debian's packages
slurm-wlm and munge: without them it is skipped (77), except under CI=true,
where missing packages fail it. munged, slurmctld and slurmd are started by
this test alone, each stopped by its process number at the end, also when the
test fails, and each told to end should the test itself be killed."""
import csv
import ctypes
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

checker, class_dir, script, work = (os.path.abspath(a) for a in sys.argv[1:5])
SHARDS = 3
OPTIONS = ["--random", "20", "--skip", "locale"]  # the locales add runs, not shards
PROGRAMS = ["munged", "slurmctld", "slurmd", "sbatch", "squeue", "scontrol", "sinfo", "scancel"]
ENDED = ("COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY",
         "DEADLINE", "BOOT_FAIL", "PREEMPTED")
# Generous: the machine may be busy with other tests.
START_WAIT, JOB_WAIT = 300, 1500


def fail(message):
    sys.exit(f"slurm check: {message}")


def skip(message):
    print(f"slurm check: skipped: {message}")
    sys.exit(77)


def program(name):
    """The path of NAME: the daemons are in /usr/sbin, which a user's PATH may lack."""
    return shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")


def find_programs():
    missing = [p for p in PROGRAMS if not program(p)]
    if missing:
        message = (f"{', '.join(missing)} not found "
                   "(Debian packages slurm-wlm and munge)")
        if os.environ.get("CI") == "true":
            fail(message)
        skip(message)
    if os.geteuid() != 0:
        skip("Slurm's daemons run as root in this test, and it is not root")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def memory_mib():
    with open("/proc/meminfo", encoding="ascii") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) // 1024
    return 1024


def libc():
    return ctypes.CDLL(None, use_errno=True)


def end_with_this_test():
    """In the child before exec: SIGTERM when this test's process ends, so
    that a test killed by ctest's timeout leaves no daemon behind."""
    libc().prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def children():
    """The processes whose parent is this test: slurmd's steps that were left
    to their own come here, as this test is their subreaper, not init (which
    in a container may never collect them)."""
    found = []
    for name in os.listdir("/proc"):
        try:
            with open(f"/proc/{name}/stat", encoding="ascii", errors="replace") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        if parent == os.getpid():
            found.append(int(name))
    return found


class Cluster:
    def __init__(self, root, short):
        self.root, self.daemons, self.jobs, self.task_plugin = root, [], [], ""
        self.socket = os.path.join(short, "munge.socket")
        self.spool = os.path.join(short, "slurmd")
        self.conf = os.path.join(root, "slurm.conf")
        # A test run inside another cluster's job keeps none of its settings.
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("SLURM_", "SBATCH_", "SQUEUE_", "SINFO_"))}
        self.env["SLURM_CONF"] = self.conf

    def path(self, name):
        return os.path.join(self.root, name)

    def write_conf(self, task_plugin):
        self.task_plugin = task_plugin
        state = self.path("state")
        shutil.rmtree(state, ignore_errors=True)
        os.makedirs(state)
        os.makedirs(self.spool, exist_ok=True)
        lines = [
            "ClusterName=worksheet",
            "SlurmctldHost=localhost(127.0.0.1)",
            f"SlurmctldPort={free_port()}",
            f"SlurmdPort={free_port()}",
            "SlurmUser=root",
            "SlurmdUser=root",
            "AuthType=auth/munge",
            "CredType=cred/munge",
            f"AuthInfo=socket={self.socket}",
            f"StateSaveLocation={state}",
            f"SlurmdSpoolDir={self.spool}",
            f"SlurmctldPidFile={self.path('slurmctld.pid')}",
            f"SlurmdPidFile={self.path('slurmd.pid')}",
            f"SlurmctldLogFile={self.path('slurmctld.log')}",
            f"SlurmdLogFile={self.path('slurmd.log')}",
            "SlurmctldDebug=info",
            "SlurmdDebug=info",
            "ProctrackType=proctrack/linuxproc",
            f"TaskPlugin={task_plugin}",
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_Core",
            "JobAcctGatherType=jobacct_gather/none",
            "AccountingStorageType=accounting_storage/none",
            "JobCompType=jobcomp/none",
            "MpiDefault=none",
            "SwitchType=switch/none",
            "ReturnToService=2",
            "SlurmdParameters=config_overrides",
            # A merge whose shards failed is cancelled rather than left waiting.
            "DependencyParameters=kill_invalid_depend",
            "MinJobAge=3600",
            "MailProg=/bin/true",
            f"PlugStackConfig={self.path('plugstack.conf')}",
            f"NodeName=localhost NodeAddr=127.0.0.1 CPUs={os.cpu_count()} "
            f"RealMemory={memory_mib()} State=UNKNOWN",
            "PartitionName=class Nodes=localhost Default=YES MaxTime=INFINITE State=UP",
        ]
        with open(self.path("plugstack.conf"), "w", encoding="utf-8"):
            pass
        with open(self.conf, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")

    def start(self, name, *args):
        with open(self.path(f"{name}.out"), "w", encoding="utf-8") as log:
            process = subprocess.Popen(  # pylint: disable=consider-using-with
                [program(name), *args], stdin=subprocess.DEVNULL, stdout=log,
                stderr=subprocess.STDOUT, env=self.env, preexec_fn=end_with_this_test,
                start_new_session=True)
        self.daemons.append((name, process))
        return process

    def start_munge(self):
        key = self.path("munge.key")
        with open(key, "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(key, 0o600)
        self.start("munged", "--foreground", "--force", f"--key-file={key}",
                   f"--socket={self.socket}", f"--pid-file={self.path('munged.pid')}",
                   f"--log-file={self.path('munged.log')}",
                   f"--seed-file={self.path('munged.seed')}")
        self.wait("munged's socket", lambda: os.path.exists(self.socket))

    def wait(self, what, ready, seconds=START_WAIT):
        deadline = time.monotonic() + seconds
        while not ready():
            for name, process in self.daemons:
                if process.poll() is not None:
                    fail(f"{name} ended with status {process.returncode} while waiting for "
                         f"{what}:\n{self.logs()}")
            if time.monotonic() > deadline:
                fail(f"no {what} after {seconds} s:\n{self.logs()}")
            time.sleep(0.5)

    def logs(self):
        text = []
        for name in ("munged.out", "munged.log", "slurmctld.out", "slurmctld.log",
                     "slurmd.out", "slurmd.log"):
            try:
                with open(self.path(name), encoding="utf-8", errors="replace") as f:
                    tail = f.read()[-3000:]
            except OSError:
                continue
            if tail:
                text.append(f"--- {name}\n{tail}")
        return "\n".join(text)

    def run(self, *args, check=True):
        result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, env=self.env, timeout=120, check=False)
        if check and result.returncode != 0:
            fail(f"{' '.join(args)} exited with {result.returncode}: {result.stderr}")
        return result

    def node_state(self):
        result = self.run("sinfo", "-h", "-N", "-o", "%t", check=False)
        return result.stdout.strip() if result.returncode == 0 else ""

    def up(self):
        self.start_munge()
        self.write_conf("task/affinity")
        self.start("slurmctld", "-D", "-i", "-f", self.conf)
        self.wait("answer from slurmctld",
                  lambda: self.run("scontrol", "ping", check=False).returncode == 0)
        slurmd = self.start("slurmd", "-D", "-N", "localhost", "-f", self.conf)
        deadline = time.monotonic() + 60
        while slurmd.poll() is None and self.node_state() != "idle" and time.monotonic() < deadline:
            time.sleep(0.5)
        if slurmd.poll() is not None:  # task/affinity cannot bind here: without it
            print(f"slurm check: slurmd did not start with task/affinity:\n{self.logs()}")
            self.daemons.remove(("slurmd", slurmd))
            self.stop_all()
            self.daemons.clear()
            self.start_munge()
            self.write_conf("task/none")
            self.start("slurmctld", "-D", "-i", "-f", self.conf)
            self.start("slurmd", "-D", "-N", "localhost", "-f", self.conf)
        self.wait("idle node", lambda: self.node_state() == "idle")

    def submit(self, *args, cwd):
        """Runs the recipe, which submits the jobs and names them."""
        result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                env=self.env, cwd=cwd, timeout=120, check=False)
        self.jobs += re.findall(r"\bjob (\d+)", result.stdout)
        if result.returncode != 0 or not self.jobs:
            fail(f"{' '.join(args)} exited with {result.returncode}:\n{result.stdout}"
                 f"{result.stderr}")
        return result.stdout

    def job_states(self):
        """Each job's and array task's id and state."""
        states = {}
        for job in self.jobs:
            result = self.run("scontrol", "-o", "show", "job", job, check=False)
            for record in result.stdout.splitlines():
                fields = dict(f.split("=", 1) for f in record.split() if "=" in f)
                task = fields.get("ArrayTaskId")
                name = fields.get("JobId", "?")
                if task and fields.get("ArrayJobId"):
                    name = f"{fields['ArrayJobId']}_{task}"
                states[name] = fields.get("JobState", "?")
        return states

    def wait_for_jobs(self):
        def ended():
            states = self.job_states()
            return states and all(s in ENDED for s in states.values())
        self.wait("end of the jobs", ended, JOB_WAIT)
        return self.job_states()

    def stop_all(self):
        """Cancels this test's jobs and ends the daemons it started, by number."""
        if any(n == "slurmctld" and p.poll() is None for n, p in self.daemons):
            # Every job of this cluster is this test's own.
            jobs = self.run("squeue", "-h", "-o", "%A", check=False).stdout.split()
            if jobs:
                self.run("scancel", *jobs, check=False)
        for name, process in reversed(self.daemons):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    print(f"slurm check: {name} ({process.pid}) did not end on SIGTERM: killed")
                    process.kill()
                    process.wait()
        for pid in children():  # a job's step that outlived slurmd, or one ended unwaited
            try:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass


STAND_IN = """#!/bin/sh
# Stands in for a worksheet-check with --shard and --merge: a shard writes its
# part's number and the options it was given, the merge joins the shards.
set -eu
if [ "$1" = --merge ]; then
    shift
    parts=""
    while [ "$1" != --out ]; do parts="$parts $1/grades.csv"; shift; done
    mkdir -p "$2"
    cat $parts >"$2/grades.csv"
    exit 0
fi
while [ $# -gt 0 ]; do
    case $1 in
    --out) out=$2; shift 2 ;;
    --shard) shard=$2; shift 2 ;;
    --class) shift 2 ;;
    *) rest="${rest:-}$1 "; shift ;;
    esac
done
mkdir -p "$out"
echo "$shard ${rest% }" >"$out/grades.csv"
"""


def grades(path):
    """The rows of a grades.csv, without the columns of times."""
    with open(path, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    if not rows:
        fail(f"{path} is empty")
    keep = [i for i, name in enumerate(rows[0])
            if not any(w in name.lower() for w in ("time", "seconds", "duration", "elapsed"))]
    return [[row[i] for i in keep if i < len(row)] for row in rows]


def has_shards():
    result = subprocess.run([checker, "--help"], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=60, check=False)
    return "--shard" in result.stdout and "--merge" in result.stdout


def grade_class(cluster, submissions, out, real):
    env = dict(cluster.env, SHARDS=str(SHARDS), CPUS="2")
    if real:
        env["WORKSHEET_CHECK"] = checker
    else:
        stand_in = cluster.path("stand-in-checker")
        with open(stand_in, "w", encoding="utf-8") as f:
            f.write(STAND_IN)
        os.chmod(stand_in, 0o755)
        env["WORKSHEET_CHECK"] = stand_in
    cluster.env = env
    started = time.monotonic()
    said = cluster.submit("sh", script, submissions, out, *OPTIONS, cwd=cluster.root)
    print(f"slurm check: {said.strip()}")
    states = cluster.wait_for_jobs()
    print(f"slurm check: the jobs ended in {time.monotonic() - started:.0f} s: "
          + ", ".join(f"{job} {state}" for job, state in sorted(states.items())))
    if len(states) != SHARDS + 1 or any(s != "COMPLETED" for s in states.values()):
        logs = ""
        for name in sorted(os.listdir(out)):
            if name.endswith(".log"):
                with open(os.path.join(out, name), encoding="utf-8", errors="replace") as f:
                    logs += f"--- {name}\n{f.read()[-3000:]}\n"
        fail(f"not every job completed: {states}\n{logs}{cluster.logs()}")


def check_stand_in(out):
    with open(os.path.join(out, "merged", "grades.csv"), encoding="utf-8") as f:
        merged = f.read().splitlines()
    expected = [f"{k}/{SHARDS} --jobs 2 {' '.join(OPTIONS)}" for k in range(1, SHARDS + 1)]
    if merged != expected:
        fail(f"the stand-in's merged grades are {merged}, not {expected}")
    print("slurm check: worksheet-check has no --shard here: a stand-in checker graded the "
          f"shards; the merge joined all {SHARDS} in order, each run with its number, "
          "its cores and the options")


def check_real(out, submissions, work_root):
    merged = grades(os.path.join(out, "merged", "grades.csv"))
    whole = os.path.join(work_root, "whole")
    result = subprocess.run([checker, "--class", submissions, "--out", whole, *OPTIONS],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            timeout=1500, check=False)
    if result.returncode != 0:
        fail(f"worksheet-check --class exited with {result.returncode}:\n{result.stdout}")
    expected = grades(os.path.join(whole, "grades.csv"))
    if merged != expected:
        fail("the shards' merged grades.csv differs from one --class run's:\n"
             + "\n".join(",".join(r) for r in merged) + "\n---\n"
             + "\n".join(",".join(r) for r in expected))
    # Each submission is graded by one shard: the parts are the class, cut.
    parts = [[row[0] for row in grades(os.path.join(out, f"shard-{k}", "grades.csv"))[1:]]
             for k in range(1, SHARDS + 1)]
    if sorted(sum(parts, [])) != sorted(row[0] for row in expected[1:]) or not all(parts):
        fail(f"the shards' submissions are {parts}, not the class's cut in {SHARDS}")
    if not os.path.exists(os.path.join(out, "merged", "index.html")):
        fail("the merge wrote no index.html")
    print(f"slurm check: {SHARDS} shards graded the class ({len(expected) - 1} submissions) "
          "on the cluster, and their merge is one --class run's grades.csv")


def main():
    find_programs()
    libc().prctl(36, 1)  # PR_SET_CHILD_SUBREAPER
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # Unix sockets' paths are short (108 bytes): munged's and slurmd's go to a
    # short folder of their own, the rest stays in the build tree.
    short = tempfile.mkdtemp(prefix="wsc-slurm-")
    os.chmod(short, 0o755)  # munged wants its socket's folder open to all
    cluster = Cluster(work, short)
    try:
        started = time.monotonic()
        cluster.up()
        print(f"slurm check: the cluster (munged, slurmctld, slurmd on 127.0.0.1, "
              f"{cluster.task_plugin}) was up in {time.monotonic() - started:.1f} s")
        submissions, out = os.path.join(work, "class"), os.path.join(work, "grades")
        shutil.copytree(class_dir, submissions)  # its links to learners/ as files
        real = has_shards()
        grade_class(cluster, submissions, out, real)
        if real:
            check_real(out, submissions, work)
        else:
            check_stand_in(out)
    finally:
        cluster.stop_all()
        shutil.rmtree(short, ignore_errors=True)


main()
