# Runs a test script of this folder inside a small virtual machine with a real ALSA sequencer:
# QEMU (TCG, no KVM needed) boots the host's installed kernel with an initramfs built here, the
# guest sees the host's root read-only (so it runs the very build under test and the host's
# tools) and reports through a second, writable share. Usage: run_vm.sh SCRIPT [MODULE...]: the
# modules, loaded besides the sequencer's, give the test more to work with (snd-virmidi's card).
set -euo pipefail

: "${VELORIN:?VELORIN must name the velorin executable}"
: "${XCLOSE:?XCLOSE must name the xclose helper}"
: "${VM_WORK:?VM_WORK must name a scratch folder in the build tree}"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/user_path.sh"
# modprobe, for the modules' order, lives there; it only reads, so a normal user may run it.
PATH=$PATH:/usr/sbin:/sbin
test_script=$here/${1:?usage: run_vm.sh SCRIPT [MODULE...]}
shift
# The guest's own limit on the test, and QEMU's on the whole machine: a guest that hangs in boot
# or in the test ends the run within minutes. The emulated machine is several times slower than
# the host (far more on a busy one), so the harness's waits are stretched by the time factor.
guest_limit=420
qemu_limit=540
time_factor=6

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in qemu-system-x86_64 busybox cpio gzip modprobe aseqdump stdbuf timeout Xvfb xdotool; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (run ./dev test)"
done
[ -f "$test_script" ] || fail "no test script $test_script"
busybox=$(command -v busybox)
# The initramfs holds no libraries: only a static busybox can run there.
! ldd "$busybox" >/dev/null 2>&1 || fail "$busybox is not static (install busybox-static)"

# The newest installed kernel that has its modules.
kernel_version=
for kernel in $(printf '%s\n' /boot/vmlinuz-* | sort -V); do
    version=${kernel#/boot/vmlinuz-}
    [ -f "/lib/modules/$version/modules.dep" ] && kernel_version=$version
done
[ -n "$kernel_version" ] || fail "no kernel with modules in /boot (install linux-image-amd64)"
kernel=/boot/vmlinuz-$kernel_version
[ -r "$kernel" ] || fail "cannot read $kernel"

# The initramfs: busybox as init, and the modules for virtio, 9p, overlay and the sequencer (the
# dummy client provides Midi Through, the high-resolution timer drives the queues), each after
# the modules it depends on.
rm -rf "$VM_WORK"
mkdir -p "$VM_WORK/root"/{bin,dev,proc,sys,lower,overlay,newroot,modules} "$VM_WORK/results"
cp "$busybox" "$VM_WORK/root/bin/busybox"
install -m 755 "$here/init.sh" "$VM_WORK/root/init"
modprobe -S "$kernel_version" --show-depends --all virtio_pci 9pnet_virtio 9p overlay snd-hrtimer snd-seq-dummy "$@" \
    >"$VM_WORK/depends" || fail "modprobe cannot resolve the modules of kernel $kernel_version"
while read -r word path _; do
    [ "$word" = insmod ] || continue
    name=$(basename "$path")
    [ -e "$VM_WORK/root/modules/$name" ] && continue
    case $name in
        *.ko) ;;
        *) fail "module $path is compressed; the initramfs loads plain .ko files only" ;;
    esac
    cp "$path" "$VM_WORK/root/modules/"
    echo "$name" >>"$VM_WORK/root/modules/order"
done <"$VM_WORK/depends"
for name in 9p.ko overlay.ko snd-seq-dummy.ko snd-hrtimer.ko virtio_pci.ko; do
    grep -qx "$name" "$VM_WORK/root/modules/order" || fail "kernel $kernel_version has no module $name"
done
(cd "$VM_WORK/root" && find . | cpio -o -H newc --quiet) | gzip -1 >"$VM_WORK/initramfs.gz"

# What the guest's test needs, read by guest.sh from the results share.
{
    printf 'VELORIN=%q\n' "$VELORIN"
    printf 'XCLOSE=%q\n' "$XCLOSE"
    printf 'VM_TEST=%q\n' "$test_script"
    printf 'VM_TIME_LIMIT=%q\n' "$guest_limit"
    printf 'E2E_TIME_FACTOR=%q\n' "$time_factor"
} >"$VM_WORK/results/env"

echo "vm: kernel $kernel_version, test $(basename "$test_script")"
started=$SECONDS
qemu_status=0
timeout -k 10 "$qemu_limit" qemu-system-x86_64 -accel tcg,thread=multi -cpu max -smp 2 -m 2048 \
    -machine pc -nodefaults -display none -no-reboot -serial stdio \
    -kernel "$kernel" -initrd "$VM_WORK/initramfs.gz" \
    -append "console=ttyS0 panic=-1 quiet loglevel=3 VM_SCRIPT=$here/guest.sh" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$VM_WORK/results,mount_tag=results,security_model=none" \
    </dev/null || qemu_status=$?
echo "vm: QEMU ran for $((SECONDS - started)) s"
[ $qemu_status -ne 124 ] || fail "the virtual machine did not power off within $qemu_limit s"
[ -s "$VM_WORK/results/status" ] || fail "the guest reported no result (QEMU exit code $qemu_status)"
status=$(cat "$VM_WORK/results/status")
[ "$status" = 0 ] || fail "the test in the guest failed with exit code $status"
echo "PASS"
