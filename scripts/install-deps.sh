#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing (Debian).
set -euo pipefail

packages=()
command -v cmake >/dev/null || packages+=(cmake)
command -v g++ >/dev/null || packages+=(g++)
command -v make >/dev/null || packages+=(make)
command -v python3 >/dev/null || packages+=(python3)
[ -f /usr/include/zlib.h ] || packages+=(zlib1g-dev)
[ -f /usr/include/libdeflate.h ] || packages+=(libdeflate-dev)   # packs and unpacks the blocks
[ -f /usr/include/isa-l/igzip_lib.h ] || packages+=(libisal-dev)  # inflates large entries as a stream
[ -f /usr/include/gtest/gtest.h ] || packages+=(libgtest-dev)
command -v mandoc >/dev/null || packages+=(mandoc)                 # checks the manual page
command -v dpkg-shlibdeps >/dev/null || packages+=(dpkg-dev)       # dependencies of the .deb
command -v setfacl >/dev/null || packages+=(acl)                   # the tests give archives an ACL
for extra in "$@"; do
  case "$extra" in
    sanitizers) ;;  # g++ brings the address and undefined-behaviour runtimes
    *) dpkg -s "$extra" >/dev/null 2>&1 || packages+=("$extra") ;;
  esac
done

if [ ${#packages[@]} -gt 0 ]; then
  echo "Installing: ${packages[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "Run as root (or install these packages yourself): ${packages[*]}" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${packages[@]}"
fi
