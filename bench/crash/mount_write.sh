#!/bin/sh
# A write through skdisk mount, for the crash campaign: the floppy mounted
# in the foreground, a DOS text copied in, the folder unmounted.  The exit
# status is cp's: 0 only when the text landed.
#   mount_write.sh BIN WORK
bin=$1 work=$2
mnt=$work/run/mnt
mkdir -p "$mnt"
"$bin/skdisk" mount -f -o sjis "$work/b.img" "$mnt" &
pid=$!
i=0
while ! mountpoint -q "$mnt" && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
cp "$work/TX5/NEW.TXT" "$mnt/NEW.01"
rc=$?
fusermount3 -u "$mnt" 2>/dev/null || fusermount3 -u -z "$mnt" 2>/dev/null
wait $pid
exit $rc
