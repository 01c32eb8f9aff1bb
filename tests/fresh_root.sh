#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs `./build.sh test` as on a brand-new Debian 12 machine. Run by hand, as
# root, not by CI: it makes a whole Debian root and installs all the packages
# the tests need there (5 minutes on 6 cores, 20 on two busy ones).
#
#   tests/fresh_root.sh [OPTIONS]
#
# It makes a fresh root (mmdebstrap --variant=important bookworm) from the
# package mirror this machine is configured with, copies in the committed tree
# (git archive, so nothing from the working tree's build/ comes along), and
# runs the README's test command there as root with LANG and LC_* unset, in
# private mount and PID namespaces: /proc, /sys, /dev (with /dev/pts and
# /dev/shm) and a tmpfs /tmp are mounted there only, and all of it, every
# process and every mount, ends with the run, on failure or Ctrl+C too.
#
# The root has a network of its own, as a machine has: its own loopback,
# where the page's tests serve on 127.0.0.1 and X servers have their
# sockets, out of reach of this machine's other X servers and ports; apt-get
# and npm go out through slirp4netns (user-mode networking, nothing changed
# on this machine). It trusts the certificates this machine added in
# /usr/local/share/ca-certificates, as it goes out the same way.
#
# Everything is logged to one file on this machine, the LastTest logs are
# copied beside it, and the script exits with the run's exit code.
#
# Options:
#   --ref REF       the commit to test (default HEAD of this repository)
#   --repo DIR      the repository to take it from (default: this script's)
#   --log FILE      the log (default ./fresh-root-DATE.log); the LastTest
#                   logs go to FILE.d/
#   --keep DIR      make the root in DIR (new or empty) and keep it afterwards
#   --enter DIR     run again in a root kept by --keep, as it is (no new root,
#                   no new copy of the tree)
#   --base TAR      a pristine root as a tarball: unpacked if it exists, else
#                   made and saved there for the next run (saves about a minute)
#   --command CMD   run CMD in the tree instead of ./build.sh test
#   --shell         an interactive shell in the root instead (no log)
#   --tty           run the command on a terminal (script(1)), as at a desk
#   --pin           run on cores 0 and 1 only, beside `stress-ng --cpu 2` on the
#                   same two cores: a busy two-core machine
#   --cpus LIST     run on these cores only (taskset's list, as 2-7): a smaller
#                   machine, or room for others; with --pin, the two it uses
#                   instead of 0,1
#   --host-network  share this machine's network instead (its loopback, its
#                   X servers' sockets and its ports), without slirp4netns
#   --no-loopback   a network of its own whose loopback is down: what the
#                   tests say on a machine without one
#   --timeout MIN   end the run after MIN minutes (default 180; 0: never)
#   --stall MIN     when the log is quiet for MIN minutes, log the tests still
#                   running and the processes in the root (default 10; 0: off)
#   -h, --help      this text
set -euo pipefail
# Background jobs get their own process group and keep the default SIGINT,
# so what runs in the root sees the signals a terminal's shell would give it.
set -m

# All of it is read before any of it runs (the braces to the end), so that
# editing or checking out this file during a run cannot change the run.
{
usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; }
die() {
  echo "fresh_root: $*" >&2
  exit 2
}

script_dir=$(cd "$(dirname "$0")" && pwd)
repo=
ref=HEAD
log=
keep=
enter=
base=
command='./build.sh test'
shell=0
tty=0
pin=0
cpus=
network=own
timeout_min=180
stall_min=10

while [ $# -gt 0 ]; do
  case "$1" in
    --ref) ref=${2:?--ref needs a commit}; shift ;;
    --repo) repo=${2:?--repo needs a folder}; shift ;;
    --log) log=${2:?--log needs a file}; shift ;;
    --keep) keep=${2:?--keep needs a folder}; shift ;;
    --enter) enter=${2:?--enter needs a folder}; shift ;;
    --base) base=${2:?--base needs a file}; shift ;;
    --command) command=${2:?--command needs a command}; shift ;;
    --shell) shell=1 ;;
    --tty) tty=1 ;;
    --pin) pin=1 ;;
    --host-network) network=host ;;
    --no-loopback) network=no-loopback ;;
    --cpus) cpus=${2:?--cpus needs a list of cores}; shift ;;
    --timeout) timeout_min=${2:?--timeout needs minutes}; shift ;;
    --stall) stall_min=${2:?--stall needs minutes}; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
  shift
done

[[ $timeout_min =~ ^[0-9]+$ ]] || die "--timeout takes whole minutes"
[[ $stall_min =~ ^[0-9]+$ ]] || die "--stall takes whole minutes"
[ -n "$keep" ] && [ -n "$enter" ] && die "--keep and --enter do not go together"
[ "$(id -u)" -eq 0 ] || die "run it as root (it makes a Debian root and mounts in it)"
for tool in mmdebstrap unshare chroot git tar findmnt; do
  command -v "$tool" >/dev/null || die "$tool is missing (apt-get install mmdebstrap util-linux git tar)"
done
if [ "$pin" -eq 1 ]; then
  command -v stress-ng >/dev/null || die "stress-ng is missing (apt-get install stress-ng)"
  [ "$(nproc --all)" -ge 2 ] || die "--pin needs at least two cores"
  cpus=${cpus:-0,1}
fi
if [ "$network" != host ]; then
  command -v slirp4netns >/dev/null ||
    die "slirp4netns is missing (apt-get install slirp4netns), or run with --host-network"
  command -v ip >/dev/null || die "ip is missing (apt-get install iproute2)"
fi
if [ -n "$cpus" ]; then
  command -v taskset >/dev/null || die "taskset is missing (apt-get install util-linux)"
  taskset -c "$cpus" true 2>/dev/null || die "no cores $cpus here"
fi
repo=${repo:-$(git -C "$script_dir" rev-parse --show-toplevel)}
commit=$(git -C "$repo" rev-parse --verify "$ref^{commit}") || die "no commit $ref in $repo"

# The root, and the folder that holds it and this run's own files.
if [ -n "$enter" ]; then
  root=$(cd "$enter" && pwd)
  if [ ! -x "$root/bin/bash" ] || [ ! -f "$root/root/tikholes.commit" ]; then
    die "$root is not a root kept by --keep"
  fi
  commit=$(cat "$root/root/tikholes.commit")
  work=$(mktemp -d /var/tmp/tikholes-fresh-root.XXXXXX)
elif [ -n "$keep" ]; then
  mkdir -p "$keep"
  root=$(cd "$keep" && pwd)
  [ -z "$(ls -A "$root")" ] || die "$root is not empty: --keep needs a new or empty folder"
  work=$(mktemp -d /var/tmp/tikholes-fresh-root.XXXXXX)
else
  work=$(mktemp -d /var/tmp/tikholes-fresh-root.XXXXXX)
  root=$work/root
  mkdir "$root"
fi

if [ "$shell" -eq 0 ]; then
  log=${log:-$PWD/fresh-root-$(date +%Y%m%d-%H%M%S).log}
  mkdir -p "$(dirname "$log")"
  log=$(cd "$(dirname "$log")" && pwd)/$(basename "$log")
  : >"$log"
else
  log=/dev/null
fi

run_pid=
stress_pid=
net_pid=
# shellcheck disable=SC2317 # run by the trap
cleanup() {
  local rc=$?
  trap - EXIT INT TERM HUP
  if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then
    # unshare ignores SIGTERM while it waits; when it is killed, --kill-child
    # takes the whole PID namespace with it.
    kill -KILL "$run_pid" 2>/dev/null || true
    wait "$run_pid" 2>/dev/null || true
  fi
  if [ -n "$net_pid" ]; then
    kill -TERM "$net_pid" 2>/dev/null || true
    wait "$net_pid" 2>/dev/null || true
  fi
  if [ -n "$stress_pid" ]; then
    kill -TERM -- "-$stress_pid" 2>/dev/null || true
    wait "$stress_pid" 2>/dev/null || true
  fi
  # The mounts lived in the run's own namespace; make sure before deleting.
  if findmnt -rn -o TARGET | grep -qF "$root/"; then
    echo "fresh_root: mounts are left under $root; not deleting it" >&2
  elif [ -z "$keep" ] && [ -z "$enter" ]; then
    rm -rf --one-file-system "$root"
  fi
  rm -rf --one-file-system "$work/ns.sh" "$work/ns.pid" "$work/base.tar.part"
  rmdir "$work" 2>/dev/null || true
  exit "$rc"
}
trap cleanup EXIT
trap 'echo "fresh_root: interrupted" | tee -a "$log" >&2; exit 130' INT
trap 'echo "fresh_root: terminated" | tee -a "$log" >&2; exit 143' TERM HUP

say() { echo "== $*" | tee -a "$log"; }

# The configured mirror: the Debian 12 suites of every enabled "deb" source,
# from one-line lists and deb822 .sources files alike, as "URI SUITE COMPONENTS".
sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" | awk '$1 == "deb" && NF >= 4 {
      c = $4; for (i = 5; i <= NF; i++) c = c " " $i; print $2, $3, c }'
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'function flush(   u, s, nu, ns, i, j) {
           if (types ~ /(^| )deb( |$)/ && enabled != "no") {
             nu = split(uris, u, " "); ns = split(suites, s, " ")
             for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++) print u[i], s[j], comps
           }
           types = uris = suites = comps = enabled = ""
         }
         /^[ \t]*#/ { next }
         /^[ \t]*$/ { flush(); next }
         { line = $0; sub(/^[^:]*:[ \t]*/, "", line); key = tolower($1) }
         key == "types:" { types = line } key == "uris:" { uris = line }
         key == "suites:" { suites = line } key == "components:" { comps = line }
         key == "enabled:" { enabled = tolower(line) }
         END { flush() }' "$f"
  done
}

make_root() {
  local mirrors=() uri suite comps opts=() opt value
  while read -r uri suite comps; do
    case "$suite" in
      bookworm | bookworm-updates | bookworm-security) mirrors+=("deb $uri $suite $comps") ;;
    esac
  done < <(sources)
  printf '%s\n' "${mirrors[@]}" | grep -q ' bookworm ' ||
    die "no Debian 12 (bookworm) source in /etc/apt/sources.list{,.d}"
  # What this machine's apt needs to use that mirror (a dated snapshot's
  # Release files are past their Valid-Until, for example).
  for opt in Acquire::Check-Valid-Until Acquire::Check-Date; do
    value=$(apt-config dump "$opt" | sed -n "s/^$opt \"\(.*\)\";$/\1/p")
    [ -n "$value" ] && opts+=(--aptopt="$opt \"$value\"")
  done
  say "making a fresh root: mmdebstrap --variant=important bookworm, from:"
  printf '   %s\n' "${mirrors[@]}" | tee -a "$log"
  local target=$root
  local format=()
  [ -n "$base" ] && target=$work/base.tar.part format=(--format=tar)
  # Its own mount namespace, so nothing it mounts can stay behind.
  unshare --mount --propagation private \
    mmdebstrap --variant=important "${format[@]}" "${opts[@]}" bookworm "$target" "${mirrors[@]}" \
    </dev/null >>"$log" 2>&1 || die "mmdebstrap failed: see $log"
  if [ -n "$base" ]; then
    mv "$target" "$base"
    tar -C "$root" --numeric-owner --xattrs --xattrs-include='*' -xf "$base"
  fi
}

started=$(date +%s)
{
  echo "fresh_root: $(date -R)"
  echo "repository: $repo"
  echo "commit:     $commit ($(git -C "$repo" log -1 --format=%s "$commit"))"
  echo "root:       $root"
  echo "options:    pin=$pin cores=${cpus:-all} network=$network tty=$tty timeout=${timeout_min}min stall=${stall_min}min"
  echo "host:       $(nproc) of $(nproc --all) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB"
} | tee -a "$log"

if [ -z "$enter" ]; then
  if [ -n "$base" ] && [ -f "$base" ]; then
    say "unpacking the pristine root $base"
    tar -C "$root" --numeric-owner --xattrs --xattrs-include='*' -xf "$base"
  else
    make_root
  fi
  say "copying in the committed tree of $commit"
  if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
    say "(the working tree has changes that are not committed: they are not tested)"
  fi
  # The root goes out through this machine's network, so it trusts the
  # certificates this machine was given for it (a proxy's, say); Debian's
  # ca-certificates takes them in when apt-get installs it there.
  if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
    say "trusting this machine's own certificates: $(cd /usr/local/share/ca-certificates && echo ./*.crt)"
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  fi
  mkdir -p "$root/root/tikholes"
  git -C "$repo" archive --format=tar "$commit" | tar -x -C "$root/root/tikholes"
  echo "$commit" >"$root/root/tikholes.commit"
fi

# What runs in the new namespaces: it mounts the root's file systems there
# only, then runs the command in the root with a bare environment.
cat >"$work/ns.sh" <<'EOF'
set -euo pipefail
root=$1 tty=$2 shell=$3 command=$4 network=$5 work=$6
if [ "$network" != host ]; then
  # Its own network: this process's number as this machine sees it tells
  # slirp4netns where to put its link; loopback comes up as on a machine.
  read -r pid _ </proc/self/stat
  echo "$pid" >"$work/ns.pid"
  [ "$network" = no-loopback ] || ip link set lo up
  for _ in $(seq 200); do
    ip -o route show default | grep -q . && break
    sleep 0.1
  done
  ip -o route show default | grep -q . || {
    echo "== no network: slirp4netns did not come up in 20 s"
    exit 1
  }
  # slirp4netns brings loopback up too.
  [ "$network" != no-loopback ] || ip link set lo down
fi
mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
mount -t sysfs -o nosuid,nodev,noexec sysfs "$root/sys"
mount -t tmpfs -o nosuid,mode=755 dev "$root/dev"
for node in null zero full random urandom tty; do
  touch "$root/dev/$node"
  mount --bind "/dev/$node" "$root/dev/$node"
done
mkdir "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,nosuid,noexec,gid=5,mode=620,ptmxmode=666 devpts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
mount -t tmpfs -o nosuid,nodev,mode=1777 shm "$root/dev/shm"
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mount -t tmpfs -o nosuid,nodev,mode=1777 tmp "$root/tmp"
# A login's environment as root, with no locale (none is configured there).
env=(HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=xterm-256color
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
if [ "$shell" = 1 ]; then
  exec chroot "$root" /usr/bin/env --default-signal -i "${env[@]}" /bin/bash -c 'cd /root/tikholes && exec /bin/bash -l'
fi
echo "== in the root: $(. "$root/etc/os-release" && echo "$PRETTY_NAME"), locale: $(chroot "$root" /usr/bin/env -i locale 2>&1 | head -n 1)"
echo "== network: $network; loopback: $(chroot "$root" /usr/sbin/ip -brief address show lo 2>&1 || echo 'none')"
echo "== running: $command"
run=(/bin/bash -c "cd /root/tikholes && $command")
[ "$tty" = 1 ] && run=(/usr/bin/script -qefc "cd /root/tikholes && $command" /dev/null)
set +e
# bash stays PID 1 here, outside the root, and reaps what is orphaned there.
chroot "$root" /usr/bin/env --default-signal -i "${env[@]}" "${run[@]}"
exit $?
EOF

ns=(unshare --mount --propagation private --pid --fork --kill-child)
[ "$network" != host ] && ns+=(--net)
[ -n "$cpus" ] && ns=(taskset -c "$cpus" "${ns[@]}")

# The root's way out (its own network): slirp4netns on a link in the
# root's network namespace, once the namespace says which it is.
start_network() {
  [ "$network" != host ] || return 0
  rm -f "$work/ns.pid"
  (
    for _ in $(seq 200); do
      [ -s "$work/ns.pid" ] && exec slirp4netns --configure --mtu=65520 --disable-host-loopback \
        "$(cat "$work/ns.pid")" tap0
      sleep 0.1
    done
    echo "fresh_root: the root's network namespace did not start" >&2
  ) </dev/null >>"$log" 2>&1 &
  net_pid=$!
}

if [ "$shell" -eq 1 ]; then
  start_network
  "${ns[@]}" /bin/bash "$work/ns.sh" "$root" 0 1 "" "$network" "$work"
  exit $?
fi

if [ "$pin" -eq 1 ]; then
  say "pinned to cores $cpus beside stress-ng --cpu 2 on them"
  taskset -c "$cpus" stress-ng --cpu 2 --timeout 0 --quiet </dev/null >>"$log" 2>&1 &
  stress_pid=$!
fi

# The tests that a ctest run has started and not yet finished, from the log.
running_tests() {
  awk '/^ +Start +[0-9]+: / { sub(/^ +Start +/, ""); n = $1; sub(/:$/, "", n); name[n] = $2 }
       /Test +#[0-9]+: / { for (i = 1; i <= NF; i++) if ($i ~ /^#[0-9]+:$/) { n = substr($i, 2); sub(/:$/, "", n); delete name[n] } }
       END { for (n in name) print "   " n ": " name[n] }' "$log"
}
# The processes in the run's PID namespace, as a tree with their ages.
processes() {
  local init ns
  init=$(pgrep -P "$run_pid" | head -n 1) || return 0
  ns=$(stat -L -c %i "/proc/$init/ns/pid") || return 0
  ps -ww -e --forest -o pidns=,pid=,etime=,args= |
    awk -v ns="$ns" '$1 == ns { sub(/^ *[0-9]+ /, ""); print "  " substr($0, 1, 300) }'
}
report() {
  echo "== $1 after $(( ($(date +%s) - started) / 60 )) min; tests started and not finished:"
  running_tests
  echo "== processes in the root:"
  processes
}

run_started=$(date +%s)
start_network
"${ns[@]}" /bin/bash "$work/ns.sh" "$root" "$tty" 0 "$command" "$network" "$work" </dev/null >>"$log" 2>&1 &
run_pid=$!
tail -n 0 -F --pid="$run_pid" "$log" 2>/dev/null &
tail_pid=$!

quiet_since=$(date +%s)
size=-1
reported=0
timed_out=0
while kill -0 "$run_pid" 2>/dev/null; do
  sleep 2
  now=$(date +%s)
  new_size=$(stat -c %s "$log")
  if [ "$new_size" != "$size" ]; then
    size=$new_size quiet_since=$now reported=0
  elif [ "$stall_min" -gt 0 ] && [ "$reported" -eq 0 ] && [ $((now - quiet_since)) -ge $((stall_min * 60)) ]; then
    report "no output for $stall_min min" >>"$log"
    size=$(stat -c %s "$log") reported=1
  fi
  if [ "$timeout_min" -gt 0 ] && [ $((now - run_started)) -ge $((timeout_min * 60)) ]; then
    report "timed out ($timeout_min min)" >>"$log"
    timed_out=1
    kill -KILL "$run_pid" 2>/dev/null || true
    break
  fi
done
set +e
wait "$run_pid"
rc=$?
set -e
[ "$timed_out" -eq 1 ] && rc=124
run_pid=
wait "$tail_pid" 2>/dev/null || true
elapsed=$(($(date +%s) - run_started))

# The ctest logs, for reading after the root is gone.
mkdir -p "$log.d"
for t in "$root"/root/tikholes/build/*/Testing/Temporary/LastTest*.log; do
  [ -f "$t" ] || continue
  preset=$(basename "$(dirname "$(dirname "$(dirname "$t")")")")
  cp "$t" "$log.d/$preset-$(basename "$t")"
done
rmdir "$log.d" 2>/dev/null || true

# Each ctest failure of the run, in one list.
failures=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*' "$log" | grep -v '\*\*\*Skipped' |
  sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+).*\*\*\*([A-Za-z ]+[A-Za-z]) +([0-9.]+ sec).*/   \1: \2 (\3)/' || true)
{
  if [ -n "$failures" ]; then
    echo "== tests that did not pass:"
    echo "$failures"
  fi
  echo "== $command exited with $rc after $((elapsed / 60)) min $((elapsed % 60)) s"
  if [ -z "$enter" ]; then echo "   (all in all $((($(date +%s) - started) / 60)) min, making the root too)"; fi
  echo "== log: $log"
  if [ -d "$log.d" ]; then echo "== ctest logs: $log.d/"; fi
  if [ -n "$keep" ]; then echo "== the root is kept in $root: tests/fresh_root.sh --enter $root [--shell]"; fi
} | tee -a "$log"
exit "$rc"
}
