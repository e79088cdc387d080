#!/bin/sh
# Runs an aarch64 program under qemu-user, in a user and mount namespace of
# its own with a private binfmt_misc (Linux 6.7 or later) that sends every
# aarch64 program started from it to qemu as well, with its argv[0] as the
# caller gave it (the P flag).
#   qemu-aarch64-namespace.sh PROGRAM ARGS...
set -eu
# shellcheck disable=SC2016 # expanded by the shell inside the namespace
exec unshare --user --map-root-user --mount sh -c '
    set -eu
    binfmt=/proc/sys/fs/binfmt_misc
    mount -t binfmt_misc binfmt_misc "$binfmt"
    magic="\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00"
    mask="\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff"
    printf ":qemu-aarch64:M::%s:%s:%s:FP" "$magic" "$mask" "$(command -v qemu-aarch64-static)" \
        >"$binfmt/register"
    exec qemu-aarch64-static "$@"
' sh "$@"
