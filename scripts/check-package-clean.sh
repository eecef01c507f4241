#!/usr/bin/env bash
# Checks that the Debian package installs on a clean Debian 12 and that the installed program
# starts: builds the package (scripts/package.sh), makes a minimal Debian 12 root with
# debootstrap, installs the package there with apt (so its dependencies come from the archive,
# nothing from this machine), then runs `quorvel --version` and starts `quorvel` under Xvfb
# until its main window is on the screen. Needs root and the Debian mirror of apt's sources;
# takes some minutes, so it is not part of the test suite.
#   scripts/check-package-clean.sh [ROOT_DIR]     (default: build/clean-root; removed afterwards)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
    echo "making a Debian root and installing into it needs root" >&2
    exit 1
fi
root=${1:-build/clean-root}
root=$(realpath -m "$root")
mirror=http://deb.debian.org/debian

scripts/deps.sh debootstrap
scripts/package.sh
deb=$(ls -t build/package/quorvel_*.deb | head -1)

case "$root" in
/ | /bin | /boot | /dev | /etc | /home | /proc | /root | /run | /sys | /tmp | /usr | /var)
    echo "refusing to build a root in $root" >&2
    exit 1
    ;;
esac

mounted=()
# The root goes only once nothing of the machine is mounted in it any more.
cleanup() {
    local left=0
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || left=1
    done
    if [ "$left" -eq 0 ]; then
        rm -rf --one-file-system "$root"
    else
        echo "$root still has something mounted in it; it is left in place" >&2
    fi
}
trap cleanup EXIT

rm -rf --one-file-system "$root"
# The base system's packages are downloaded once and kept in build/; every run unpacks them
# into a new root.
tarball=$PWD/build/debootstrap-bookworm-minbase.tgz
log=$PWD/build/clean-root.debootstrap.log
if [ ! -f "$tarball" ]; then
    echo "== debootstrap: downloading the base system"
    debootstrap --variant=minbase --make-tarball="$tarball.part" bookworm "$root" "$mirror" > "$log" 2>&1 || {
        tail -20 "$log" >&2
        exit 1
    }
    mv "$tarball.part" "$tarball"
    rm -rf --one-file-system "$root"
fi
echo "== debootstrap bookworm into $root"
debootstrap --variant=minbase --unpack-tarball="$tarball" bookworm "$root" "$mirror" > "$log" 2>&1 || {
    tail -20 "$log" >&2
    exit 1
}
for fs in proc sys dev; do
    mount --bind "/$fs" "$root/$fs"
    mounted+=("$root/$fs")
done
cp "$deb" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "== apt install $(basename "$deb")"
in_root apt-get update -qq
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")"
in_root dpkg -s quorvel | sed -n 's/^\(Version\|Depends\):/  &/p'

echo "== quorvel --version"
in_root quorvel --version

# The display server and the window lister are for this check only; the program got
# everything it needs from its own dependencies above.
echo "== quorvel under Xvfb"
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --no-install-recommends xvfb xauth x11-utils
cat > "$root/tmp/start-quorvel.sh" <<'INNER'
#!/bin/sh
# Starts quorvel on the display xvfb-run gave and waits for its main window.
quorvel > /tmp/quorvel.out 2>&1 &
pid=$!
for _ in $(seq 150); do
    if xwininfo -root -tree | grep -q '"Quorvel 2014.1"'; then
        xwininfo -root -tree | grep '"Quorvel 2014.1"'
        kill "$pid"
        wait "$pid"
        echo "quorvel ended with status $?"
        exit 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
echo "no main window appeared; quorvel said:" >&2
cat /tmp/quorvel.out >&2
kill "$pid" 2>/dev/null
exit 1
INNER
chmod +x "$root/tmp/start-quorvel.sh"
in_root xvfb-run -a -s "-screen 0 1280x800x24" /tmp/start-quorvel.sh
echo "== the package installs on a clean Debian 12 and quorvel starts"
