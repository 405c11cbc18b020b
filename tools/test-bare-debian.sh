#!/usr/bin/env bash
# Runs the whole CI, `CI=true bash .ci/run`, on a minimal Debian 12: the root debootstrap's
# minbase variant makes (only the packages of priority "required", and apt), so that a step that
# uses a tool before the run installed it, or that needs a locale set, fails here as it would in
# a plain container. Not part of CI, which it would double: run it before a release, and whenever
# a script CI runs, or what it installs, changes.
#   tools/test-bare-debian.sh          (as root)
# In build/bare-debian/:
#   pristine/   the root as debootstrap made it, from the mirror this machine's apt uses; made
#               once, later runs start from a fresh copy of it (remove it to make it anew)
#   root/       that copy, made anew each run, holding a clone of the checkout's committed HEAD
#               in /root/orvanta
#   run.log     the run's output
# Into the root go what this machine needs to reach its package registries: its local certificate
# authorities (/usr/local/share/ca-certificates), its resolv.conf and the proxy variables that are
# set. proc, sys (read-only) and a dev of its own (a tmpfs with the few device nodes a run uses)
# are mounted in a mount namespace of this run's own, which nothing outside sees and which ends
# with it; the machine's own /dev and /sys are never mounted under build/, so no removal of
# build/ can reach them. The run itself has PATH and HOME only, no locale. When it ends, every
# process left in the root is ended by its id, the mounts are undone, and this script ends with
# the run's status after its last lines.
set -euo pipefail
cd -- "$(dirname -- "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "tools/test-bare-debian.sh needs root: it makes a Debian root with debootstrap, mounts" \
    "proc, sys and dev in it and runs CI there with chroot. Run it as root (sudo)." >&2
  exit 2
fi

# The internal second half, in the run's own mount namespace: see below.
if [ "${1:-}" = --in-namespace ]; then
  root="$2"
  log="$3"
  shift 3
  # The environment the run gets: PATH, HOME, and the proxy variables given here.
  environment=("$@")

  # Ends every process whose root is the run's root, by its id, and waits (bounded) until none
  # is left: a Wine server, say, lingers after its last program.
  end_processes_in_root() {
    local signal round pid found
    for round in $(seq 1 40); do
      found=()
      for pid in /proc/[0-9]*; do
        pid="${pid#/proc/}"
        if [ "$(readlink -- "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then
          found+=("$pid")
        fi
      done
      [ ${#found[@]} -gt 0 ] || return 0
      signal=TERM
      [ "$round" -le 10 ] || signal=KILL
      echo "Ending what the run left in the root ($signal): ${found[*]}"
      kill -s "$signal" -- "${found[@]}" 2>/dev/null || true
      sleep 0.5
    done
    echo "Processes still in the root: ${found[*]}" >&2
    return 1
  }
  unmount_all() {
    end_processes_in_root || true
    local target
    for target in dev/shm dev/pts dev sys proc; do
      if mountpoint -q -- "$root/$target"; then
        umount -- "$root/$target" || umount -l -- "$root/$target"
      fi
    done
  }
  trap unmount_all EXIT

  mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
  mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
  # A dev of the run's own: a removal there removes only these nodes.
  mount -t tmpfs -o mode=755,nosuid,size=64k dev "$root/dev"
  mknod -m 666 "$root/dev/null" c 1 3
  mknod -m 666 "$root/dev/zero" c 1 5
  mknod -m 666 "$root/dev/full" c 1 7
  mknod -m 666 "$root/dev/random" c 1 8
  mknod -m 666 "$root/dev/urandom" c 1 9
  mknod -m 666 "$root/dev/tty" c 5 0
  mkdir -- "$root/dev/pts" "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
  ln -s pts/ptmx "$root/dev/ptmx"
  mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"

  status=0
  chroot -- "$root" /usr/bin/env -i "${environment[@]}" /bin/bash -c \
    'cd /root/orvanta && CI=true bash .ci/run' </dev/null >"$log" 2>&1 || status=$?
  exit "$status"
fi

tools/install-deps.sh bare-debian

# The physical path: it is what /proc/PID/root shows of a process in the root.
base="$(pwd -P)/build/bare-debian"
pristine="$base/pristine"
root="$base/root"
log="$base/run.log"

# Nothing may be mounted under build/bare-debian when it is removed: the mounts live only in the
# run's namespace, and this is checked before every removal, which also never leaves the file
# system it starts on.
remove_tree() {
  local mounted
  mounted="$(findmnt -rn -o TARGET | while IFS= read -r target; do
    # findmnt writes a space in a path as \x20, a backslash as \x5c.
    target="$(printf '%b' "$target")"
    case "$target/" in "$1"/*) printf '%s\n' "$target" ;; esac
  done)"
  if [ -n "$mounted" ]; then
    echo "Something is mounted under $1; not removing it:" >&2
    printf '%s\n' "$mounted" >&2
    exit 1
  fi
  rm -rf --one-file-system -- "$1"
}

# The mirror this machine's apt uses for Debian 12, from its deb822 sources or its one-line ones.
mirror() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS = "" }
      {
        types = ""; uris = ""; suites = ""; enabled = "yes"
        n = split($0, lines, "\n")
        for (i = 1; i <= n; i++) {
          line = lines[i]
          if (line ~ /^#/) continue
          if (line ~ /^Types:/) types = " " substr(line, 7) " "
          if (line ~ /^URIs:/) uris = substr(line, 6)
          if (line ~ /^Suites:/) suites = " " substr(line, 8) " "
          if (line ~ /^Enabled:/) enabled = substr(line, 9)
        }
        gsub(/[ \t]+/, " ", types); gsub(/[ \t]+/, " ", suites)
        if (enabled ~ /no/ || types !~ / deb / || suites !~ / bookworm /) next
        split(uris, first, " ")
        if (first[1] != "") { print first[1]; exit }
      }' "$file"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n -E 's/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+)[[:space:]]+bookworm[[:space:]].*/\2/p' \
      /etc/apt/sources.list
  fi
}

if ! [ -f "$pristine/.debootstrap-complete" ]; then
  url="$(mirror | sed -n 1p)"
  if [ -z "$url" ]; then
    echo "No Debian 12 (bookworm) mirror in this machine's apt sources" \
      "(/etc/apt/sources.list.d/*.sources, /etc/apt/sources.list)" >&2
    exit 1
  fi
  [ -e "$pristine" ] && remove_tree "$pristine"
  mkdir -p -- "$base"
  echo "Making a minimal Debian 12 root (debootstrap --variant=minbase bookworm, from $url)"
  # In a mount namespace of its own too: what debootstrap mounts in the new root while it works
  # goes with it.
  [ -e "$pristine.new" ] && remove_tree "$pristine.new"
  unshare --mount --propagation private -- \
    debootstrap --variant=minbase bookworm "$pristine.new" "$url" >"$base/debootstrap.log" 2>&1 || {
    tail -n 30 -- "$base/debootstrap.log" >&2
    echo "debootstrap failed; its output is in $base/debootstrap.log" >&2
    exit 1
  }
  mv -- "$pristine.new" "$pristine"
  touch -- "$pristine/.debootstrap-complete"
fi

[ -e "$root" ] && remove_tree "$root"
echo "Copying the pristine root into $root"
cp -a -- "$pristine" "$root"
rm -f -- "$root/.debootstrap-complete"

# The checkout's committed HEAD, as CI clones it; what is not committed is not in the run.
head="$(git rev-parse HEAD)"
branch="$(git symbolic-ref -q --short HEAD || echo main)"
echo "Cloning $head into the root's /root/orvanta"
git init -q -- "$root/root/orvanta"
git -C "$root/root/orvanta" fetch -q -- "$PWD" "$head"
git -C "$root/root/orvanta" checkout -q -B "$branch" "$head"

# What the machine needs to reach its registries. The certificate authorities become trusted
# when the run installs ca-certificates, whose set-up reads this folder.
cp -L -- /etc/resolv.conf "$root/etc/resolv.conf"
if [ -d /usr/local/share/ca-certificates ]; then
  cp -a -- /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi
environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root)
for variable in http_proxy https_proxy ftp_proxy no_proxy all_proxy \
                HTTP_PROXY HTTPS_PROXY FTP_PROXY NO_PROXY ALL_PROXY; do
  if [ -n "${!variable:-}" ]; then
    environment+=("$variable=${!variable}")
  fi
done

echo "Running CI=true bash .ci/run in the root, with ${environment[*]%%=*} only; output in $log"
started=$SECONDS
status=0
unshare --mount --propagation private -- "$BASH" tools/test-bare-debian.sh --in-namespace "$root" "$log" \
  "${environment[@]}" || status=$?
echo
echo "The run's last lines:"
tail -n 25 -- "$log"
echo
echo "CI on a minimal Debian 12 ended with status $status after $(((SECONDS - started) / 60)) min" \
  "$(((SECONDS - started) % 60)) s ($(du -sh -- "$root" | cut -f1) in $root)."
exit "$status"
