# Waiting for Debian's package manager while another run of it (an
# automatic upgrade at boot, another install) holds its locks; sourced by
# scripts/setup.sh.
#
# apt and dpkg take their lock files with fcntl locks, and the kernel lists
# every lock held on the machine in /proc/locks by device and inode. So a
# held lock is seen without taking it: taking it even for a moment could
# make the other run fail. Where /proc/locks cannot be read, nothing is
# seen here and apt's own DPkg::Lock::Timeout still waits for dpkg's lock.

# The dpkg front-end lock and dpkg's own (install, remove), and the package
# lists' lock (apt-get update, which does not wait for it by itself).
package_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock)
# How long to wait for them all, in seconds: an upgrade at boot can take minutes.
package_lock_wait_s="${ATS_PACKAGE_LOCK_WAIT_S:-600}"
package_lock_poll_s=1

# Prints "<pid> (<command>)" of a process holding a lock on the file and
# succeeds, or fails when no process holds one.
package_lock_holder() {  # package_lock_holder <file>
  local file="$1" dev ino major minor id
  [ -e "$file" ] && [ -r /proc/locks ] || return 1
  read -r dev ino < <(stat -L -c '%d %i' -- "$file") || return 1
  # st_dev as the kernel prints it: major and minor in hex.
  major=$(( ((dev >> 8) & 0xfff) | ((dev >> 32) & ~0xfff) ))
  minor=$(( (dev & 0xff) | ((dev >> 12) & ~0xff) ))
  id="$(printf '%02x:%02x:%s' "$major" "$minor" "$ino")"
  # "1: POSIX  ADVISORY  WRITE <pid> <maj:min:inode> <start> <end>"; lines
  # with "->" are processes blocked waiting for a lock, not holding it.
  awk -v id="$id" '$2 != "->" && $6 == id {
    pid = $5; command = "?"
    getline command < ("/proc/" pid "/comm")
    print pid " (" command ")"; found = 1; exit
  } END { exit found ? 0 : 1 }' /proc/locks
}

# Returns at once when no package manager lock is held; otherwise says once
# what it waits for and polls until all are free, or fails with a message
# when package_lock_wait_s runs out.
wait_for_package_manager() {
  local start="$SECONDS" said=0 lock holder busy
  while :; do
    busy=""
    for lock in "${package_locks[@]}"; do
      if holder="$(package_lock_holder "$lock")"; then
        busy="$lock is held by process $holder"
        break
      fi
    done
    [ -n "$busy" ] || return 0
    # Whole seconds on both sides: only more than the wait is surely all of it.
    if [ $((SECONDS - start)) -gt "$package_lock_wait_s" ]; then
      echo "setup: the package manager is still busy after ${package_lock_wait_s} s ($busy);" \
           "run this again once it has finished" >&2
      return 1
    fi
    if [ "$said" -eq 0 ]; then
      echo "setup: the package manager is busy ($busy); waiting up to ${package_lock_wait_s} s for it to finish" >&2
      said=1
    fi
    sleep "$package_lock_poll_s"
  done
}
