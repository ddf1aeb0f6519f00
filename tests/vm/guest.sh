# PID 1 of the test machine once it runs on the host's files: gives the guest private scratch file
# systems, runs the test script named in the results share's env file under a time limit, leaves its
# exit code there as "status" and powers the machine off.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root

mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
# A fresh /run: what the host keeps there means nothing in here. /tmp stays the host's (through the
# overlay, writable in here), as the checkout under test may live there; only the host's X lock files
# and sockets go, or the guest's X server would take them for a running one.
mount -t tmpfs tmpfs /run
rm -rf /tmp/.X*-lock /tmp/.X11-unix
mkdir /run/results
if mount -t 9p -o trans=virtio,version=9p2000.L results /run/results; then
    echo "vm: the test starts $(cut -d ' ' -f 1 /proc/uptime) s after the kernel"
    set -a
    source /run/results/env
    set +a
    status=0
    # timeout kills the whole process group of the test, its Xvfb and peers included.
    timeout -k 5 "$VM_TIME_LIMIT" bash "$VM_TEST" || status=$?
    [ $status -ne 124 ] || echo "FAIL: the test did not end within $VM_TIME_LIMIT s"
    echo "$status" >/run/results/status
    sync
else
    echo "vm: cannot mount the results share"
fi
echo o >/proc/sysrq-trigger
sleep 30
