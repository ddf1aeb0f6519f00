# Sourced first, before harness.sh, by the tests that fill a small disk of their own (a tmpfs). Root
# mounts it as it is. Any other user may not, so the test runs again in a user and mount namespace of
# its own (unshare), where it may: it keeps its user ID there (--map-current-user, --keep-caps), so the
# JACK server's and the X server's sockets are the ones a run outside would use, and the mount is seen
# by the test and the programs it starts alone, and goes with them. Where no user namespace can be
# made (inside a chroot, the kernel refuses one), a user whom sudo lets in without a password mounts
# the tmpfs through sudo, owned by the user, and unmounts it at the end.
SMALL_DISK_WHY=
if [ "$(id -u)" -ne 0 ] && [ -z "${VELORIN_SMALL_DISK_NAMESPACE:-}" ]; then
    if SMALL_DISK_WHY=$(unshare --user --map-current-user --keep-caps --mount true 2>&1); then
        export VELORIN_SMALL_DISK_NAMESPACE=1
        exec unshare --user --map-current-user --keep-caps --mount bash "$0" "$@"
    fi
    # Debian's kernels have a switch of their own for user namespaces; every kernel has a bound.
    SMALL_DISK_WHY="no user namespace: ${SMALL_DISK_WHY:-unshare failed}; kernel.unprivileged_userns_clone="
    SMALL_DISK_WHY+="$(cat /proc/sys/kernel/unprivileged_userns_clone 2>/dev/null || echo absent), "
    SMALL_DISK_WHY+="user.max_user_namespaces=$(cat /proc/sys/user/max_user_namespaces 2>/dev/null || echo absent)"
fi

SMALL_DISK_SUDO=
if [ -n "$SMALL_DISK_WHY" ] && sudo -n true 2>/dev/null; then
    SMALL_DISK_SUDO="sudo -n"
fi

# small_disk_mount DIR SIZE [OPTIONS]: mounts a tmpfs of SIZE (as mount's size= takes it) on DIR; when it
# cannot, says why in a SKIP line and fails (the test then exits 77).
small_disk_mount() {
    local error options="size=$2${3:+,$3}"
    [ -z "$SMALL_DISK_SUDO" ] || options+=",uid=$(id -u),gid=$(id -g)"
    error=$($SMALL_DISK_SUDO mount -t tmpfs -o "$options" velorin-small "$1" 2>&1) && return 0
    error=$(tr -s ' \n' ' ' <<<"$error")
    echo "SKIP: cannot mount a tmpfs of $2 on $1 (${error% }${SMALL_DISK_WHY:+; $SMALL_DISK_WHY})"
    return 1
}

# small_disk_unmount DIR: unmounts what small_disk_mount mounted there.
small_disk_unmount() {
    $SMALL_DISK_SUDO umount "$1"
}
