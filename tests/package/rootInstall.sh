#!/bin/bash
# Installs the evaluation packages into a throwaway Debian 12 root, never on this machine,
# and uses them there as a host team would:
#
#   tests/package/rootInstall.sh DEBS_DIR LOG_DIR
#
# mmdebstrap makes the root (the Debian registry, apt's variant with a compiler, CMake,
# Ninja and pkgconf) and removes it at the end; inside it, in this order:
#   1. every path of the root is listed;
#   2. `apt-get install ./*.deb` of DEBS_DIR's packages, with nothing else;
#   3. debian/tests/installed-hosts: tests/install/tinyHost through find_package and
#      pkg-config, the README's host skeleton and orvel-host --demo, with no extra path;
#   4. the packages purged: no package of ours is left, and the root's paths are those of
#      step 1 again (apt's and dpkg's own records and caches aside).
# The root's listings and the hosts' output go to LOG_DIR. Needs root and the registry.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: tests/package/rootInstall.sh DEBS_DIR LOG_DIR" >&2; exit 2; }
debs=$(readlink -f "$1")
logs=$(readlink -f "$2")
src=$(readlink -f "$(dirname "$0")/../..")
mkdir -p "$logs"
shopt -s nullglob
packages=("$debs"/*.deb)
[ ${#packages[@]} -gt 0 ] || { echo "rootInstall.sh: no package in $debs" >&2; exit 1; }
command -v mmdebstrap >/dev/null || { echo "rootInstall.sh: mmdebstrap is missing (scripts/deps.sh)" >&2; exit 1; }

# The root's paths, less what apt and dpkg keep of their own work.
listing='find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /run -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache -o -path /var/log \) -prune -o -print | LC_ALL=C sort'

mmdebstrap --mode=root --variant=apt --format=null \
    --include=g++,cmake,ninja-build,pkgconf \
    --customize-hook="chroot \"\$1\" sh -c '$listing' >'$logs/before.txt'" \
    --customize-hook="mkdir \"\$1/tmp/debs\" \"\$1/tmp/src\" && cp ${packages[*]} \"\$1/tmp/debs/\"" \
    --customize-hook="cp -r '$src/README.md' '$src/tests' '$src/debian' \"\$1/tmp/src/\"" \
    --customize-hook="chroot \"\$1\" sh -c 'cd /tmp/debs && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ./*.deb'" \
    --customize-hook="chroot \"\$1\" sh -c 'cd /tmp/src && AUTOPKGTEST_TMP=/tmp/work bash debian/tests/installed-hosts' >'$logs/hosts.txt' 2>&1" \
    --customize-hook="chroot \"\$1\" sh -c 'DEBIAN_FRONTEND=noninteractive apt-get purge -y --autoremove \$(dpkg-query -W -f=\"\\\${Package}\\n\" | grep -E \"^(liborvelcontrol|orvel-host|orvelcontrol-)\")'" \
    --customize-hook="chroot \"\$1\" sh -c 'dpkg-query -W -f=\"\\\${Package} \\\${Status}\\n\" | grep -E \"^(liborvelcontrol|orvel-host|orvelcontrol-)\" || true' >'$logs/left-packages.txt'" \
    --customize-hook="rm -rf \"\$1/tmp/debs\" \"\$1/tmp/src\" \"\$1/tmp/work\"" \
    --customize-hook="chroot \"\$1\" sh -c '$listing' >'$logs/after.txt'" \
    bookworm /dev/null >"$logs/mmdebstrap.log" 2>&1 ||
    { tail -n 30 "$logs/mmdebstrap.log" >&2; exit 1; }

cat "$logs/hosts.txt"
grep -q '^installed-hosts: ok$' "$logs/hosts.txt" || { echo "rootInstall.sh: the hosts failed" >&2; exit 1; }
if [ -s "$logs/left-packages.txt" ]; then
    echo "rootInstall.sh: packages left after the purge:" >&2
    cat "$logs/left-packages.txt" >&2
    exit 1
fi
if ! diff "$logs/before.txt" "$logs/after.txt" >"$logs/left-paths.txt"; then
    echo "rootInstall.sh: paths left after the purge:" >&2
    cat "$logs/left-paths.txt" >&2
    exit 1
fi
echo "rootInstall.sh: installed into a throwaway root, hosts built and run, purged, nothing left"
