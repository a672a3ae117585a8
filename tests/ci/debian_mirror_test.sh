#!/bin/sh
# .ci/debian-mirror.sh against a table of apt source folders: which address the build
# root's packages come from. No network: each case is a folder of sources files.
# Usage: debian_mirror_test.sh SOURCE-TREE
set -eu
script=$1/.ci/debian-mirror.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

# check NAME EXPECTED [FILE CONTENT]...: the files (paths under the apt folder) written,
# then the script's answer compared.
check() {
  name=$1 expected=$2
  shift 2
  apt=$scratch/$(echo "$name" | tr -c 'a-z0-9\n' '-')
  mkdir -p "$apt/sources.list.d"
  while [ $# -ge 2 ]; do
    printf '%s\n' "$2" >"$apt/$1"
    shift 2
  done
  got=$(env -u TARVEX_DEBIAN_MIRROR sh "$script" "$apt") || got="(failed: $?)"
  if [ "$got" = "$expected" ]; then
    echo "ok      $name"
  else
    echo "FAILED  $name: got '$got', expected '$expected'"
    failed=$((failed + 1))
  fi
}

debian12='Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'

check "Debian 12's own deb822 file" http://deb.debian.org/debian \
  sources.list.d/debian.sources "$debian12"
check "a mirror behind https, trailing slash dropped" https://mirror.example.org/debian \
  sources.list.d/debian.sources "$(echo "$debian12" | sed 's|http://deb.debian.org/debian$|https://mirror.example.org/debian/|')"
check "security listed first, then the mirror (one-line, options, comments)" \
  http://ftp.example.net/debian \
  sources.list '# the archive
deb http://security.debian.org/debian-security bookworm-security main
deb-src http://ftp.example.net/debian bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://ftp.example.net/debian bookworm main contrib # local'
check "a vendor's repository naming the release, without main" http://mirror.local/debian \
  sources.list.d/docker.list 'deb [arch=amd64] https://download.docker.com/linux/debian bookworm stable' \
  sources.list.d/google.list 'deb https://packages.cloud.google.com/apt cloud-sdk-bookworm main' \
  sources.list.d/zz.sources 'Types: deb
URIs: http://mirror.local/debian
Suites: stable
Components: main'
check "a disabled entry is skipped" http://second.example/debian \
  sources.list.d/a.sources 'Types: deb
URIs: http://first.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb deb-src
URIs: http://second.example/debian http://third.example/debian
Suites: bookworm
Components: contrib main'
check "sources.list before the folder, the folder by name" http://list.example/debian \
  sources.list.d/a.sources 'Types: deb
URIs: http://parts-a.example/debian
Suites: bookworm
Components: main' \
  sources.list 'deb http://list.example/debian bookworm main'
check "the folder's files by name, .list and .sources alike" http://a.example/debian \
  sources.list.d/b.sources 'Types: deb
URIs: http://b.example/debian
Suites: bookworm
Components: main' \
  sources.list.d/a.list 'deb http://a.example/debian/ sid main'
check "only updates, security and sources: deb.debian.org" http://deb.debian.org/debian \
  sources.list 'deb http://x.example/debian bookworm-updates main
deb http://x.example/debian-security bookworm-security main
deb http://x.example/debian bullseye/updates main
deb-src http://x.example/debian bookworm main'
check "an Ubuntu machine: deb.debian.org" http://deb.debian.org/debian \
  sources.list 'deb http://archive.ubuntu.com/ubuntu jammy main restricted'
check "a CD and a local folder are no mirror" http://deb.debian.org/debian \
  sources.list 'deb cdrom:[Debian GNU/Linux 12]/ bookworm main
deb file:/srv/debian bookworm main'
check "files of other names are not read" http://deb.debian.org/debian \
  sources.list.d/old.list.disabled 'deb http://old.example/debian bookworm main'
check "no sources at all: deb.debian.org" http://deb.debian.org/debian

# The override wins over every source.
mkdir -p "$scratch/override"
printf 'deb http://list.example/debian bookworm main\n' >"$scratch/override/sources.list"
got=$(TARVEX_DEBIAN_MIRROR=http://proxy.example:3142/debian/ sh "$script" "$scratch/override")
if [ "$got" = http://proxy.example:3142/debian ]; then
  echo "ok      TARVEX_DEBIAN_MIRROR wins"
else
  echo "FAILED  TARVEX_DEBIAN_MIRROR: got '$got'"
  failed=$((failed + 1))
fi

[ "$failed" -eq 0 ]
