# debian-root.bash - sourced by the checks that need a fresh Debian 12 root (fresh-machine,
# linux-package): the archive apt uses here, a minimal bookworm root made by debootstrap from it,
# its mounts, a network of its own, and its removal. Run as root.
# The caller sets work (its folder; work/pids and work/netns record what to end) and logs.

suite=bookworm
root_mounts=(proc sys dev dev/pts dev/shm tmp)

# Prints the archive of Debian's own packages (not of its security updates) that apt uses here.
debian_mirror() {
  apt-get indextargets --format '$(TARGET_OF) $(LABEL) $(REPO_URI)' |
    awk '$1 == "deb" && $2 == "Debian" { print $3; exit }'
}

# make_base DIR MIRROR PACKAGES - a minimal bookworm root with the packages given (comma
# separated), as a fresh install has it: the Debian installer's one-line sources.list without a
# deb-src entry, LANG unset.
make_base() {
  local base=$1 mirror=$2 include=$3
  debootstrap --variant=minbase --include="$include" "$suite" "$base" "$mirror" || return
  echo "deb $mirror $suite main" >"$base/etc/apt/sources.list" || return
  rm -f "$base/etc/apt/sources.list.d/"* "$base/etc/default/locale" || return
  # This machine's name servers, reached through slirp4netns; slirp4netns's own stands in for
  # one on the loopback.
  if grep -q '^nameserver *127\.' /etc/resolv.conf; then
    echo "nameserver 10.0.2.3" >"$base/etc/resolv.conf"
  else
    cp /etc/resolv.conf "$base/etc/resolv.conf"
  fi || return
  printf '127.0.0.1 localhost %s\n' "$(hostname)" >"$base/etc/hosts" || return
  chroot "$base" apt-get clean
}

mount_root() {
  local root=$1
  mount -t proc proc "$root/proc" &&
    mount -t sysfs sysfs "$root/sys" &&
    mount --bind /dev "$root/dev" &&
    mount --bind /dev/pts "$root/dev/pts" &&
    mount -t tmpfs -o mode=1777 shm "$root/dev/shm" &&
    mount -t tmpfs -o mode=1777 tmp "$root/tmp"
}

# Ends what still runs in the root, unmounts it and removes it; removes nothing while anything
# under it is still mounted.
remove_root() {
  local root=$1 pid i
  [ -d "$root" ] || return 0
  for pid in /proc/[0-9]*; do
    pid=${pid#/proc/}
    case "$(readlink "/proc/$pid/root" 2>/dev/null)" in
      "$root" | "$root"/*) kill -KILL "$pid" 2>/dev/null || true ;;
    esac
  done
  for ((i = ${#root_mounts[@]} - 1; i >= 0; i--)); do
    if mountpoint -q "$root/${root_mounts[i]}"; then
      umount "$root/${root_mounts[i]}" 2>/dev/null || umount -l "$root/${root_mounts[i]}"
    fi
  done
  if findmnt -rn -o TARGET | grep -q -F "$root/"; then
    echo "still mounted under $root; not removed" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}

# new_network NAME - a network namespace with user-mode networking to the outside; sets netns.
# Made by ip before slirp4netns joins it, so slirp4netns never configures this machine's own.
# Its X displays and other abstract sockets meet neither another root's nor this machine's.
new_network() {
  local name=tallymoor-root-$$-$1 i
  ip netns add "$name" || return
  echo "$name" >>"$work/netns"
  netns=/run/netns/$name
  slirp4netns --configure --mtu=65520 --disable-host-loopback --netns-type=path "$netns" tap0 \
    >"$logs/slirp4netns-$1.log" 2>&1 &
  echo "$!" >>"$work/pids"
  for ((i = 0; i < 100; i++)); do
    nsenter --net="$netns" cat /proc/net/route | grep -q '^tap0' && return 0
    sleep 0.1
  done
  echo "slirp4netns did not bring up tap0"
  return 1
}

# Ends the networks' helpers and removes the networks that new_network made.
remove_networks() {
  [ ! -f "$work/pids" ] || xargs -r kill <"$work/pids" 2>/dev/null || true
  [ ! -f "$work/netns" ] || xargs -r -n 1 ip netns delete <"$work/netns" 2>/dev/null || true
}
