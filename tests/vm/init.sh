#!/bin/busybox sh
# PID 1 of the test machine's initramfs. Loads the modules listed in /modules/order, mounts the
# host's root (shared read-only over 9p) under a tmpfs overlay so the guest can write anywhere
# without touching the host, and hands over to the script named by VM_SCRIPT on the kernel command
# line, which runs from the host's files.
/bin/busybox --install -s /bin
export PATH=/bin

halt() {
    echo "vm init: $*"
    echo o >/proc/sysrq-trigger
    sleep 30
}

mount -t devtmpfs devtmpfs /dev
# The initramfs has no /dev/console of its own: open it now that devtmpfs provides one.
exec </dev/console >/dev/console 2>&1
mount -t proc proc /proc
mount -t sysfs sysfs /sys

while read -r module; do
    insmod "/modules/$module" || halt "cannot load $module"
done </modules/order

mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose hostroot /lower ||
    halt "cannot mount the host's root"
mount -t tmpfs tmpfs /overlay
mkdir /overlay/upper /overlay/work
mount -t overlay -o lowerdir=/lower,upperdir=/overlay/upper,workdir=/overlay/work overlay /newroot ||
    halt "cannot mount the overlay"
for fs in dev proc sys; do
    mount --move "/$fs" "/newroot/$fs"
done
[ -n "$VM_SCRIPT" ] || halt "VM_SCRIPT is not set on the kernel command line"
exec switch_root /newroot /bin/bash "$VM_SCRIPT"
