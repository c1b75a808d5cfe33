#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and only those
# that are missing. Quick and silent when everything is there.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev qt6-tools-dev qt6-l10n-tools libjpeg-dev uuid-dev
  fonts-wine xdg-utils
  libcpp-httplib-dev libsqlite3-dev libpq-dev nlohmann-json3-dev
  libboost-dev libssl-dev libicu-dev
)
if [[ "${1:-}" == "--test" ]]; then
  # the fuzz target is built with clang's libFuzzer; CPack builds the Debian packages with
  # dpkg-dev's dpkg-shlibdeps and file, and lintian checks them; the cpuid tool reads what
  # pulsimo-info --raw=cpuid writes; locales builds the locale of the separator tests
  packages+=(clang libclang-rt-dev dpkg-dev file lintian cpuid locales)
  # the layout check of the C++ files
  packages+=(clang-format-16)
  # the score site's tests: a throwaway PostgreSQL cluster (pg_virtualenv) and a headless browser
  packages+=(postgresql chromium)
  # npm, which installs the score site's accessibility engine below (unless a Node.js of
  # another origin brought its own)
  command -v npm >/dev/null || packages+=(npm)
  # the score site's proxy probes run through nginx on loopback, and read the listen queue with ss
  packages+=(nginx-light iproute2)
  # the manual pages rendered as man shows them, the completions run in bash and zsh, the
  # desktop entry and metainfo validated
  packages+=(man-db bsdextrautils bash-completion zsh desktop-file-utils appstream)
  # the pictures of pulsimo-info --svg drawn as a user's viewer draws them
  packages+=(librsvg2-bin)
  # the 32-bit x86 build (-m32): the i386 C and C++ runtimes and GoogleTest for i386, from
  # Debian's i386 architecture, which is added to dpkg's when it is missing; the emulator that
  # runs i386 programs where the kernel does not (scripts/enable-i386.sh)
  if [[ "$(dpkg --print-architecture)" == amd64 ]]; then
    packages+=(g++-multilib libgtest-dev:i386 qemu-user)
  fi
  # the kernel's table of x86 feature flags (cpufeatures.h), which the flag tests hold the
  # flag list against: the newest common kernel headers Debian has, unless some are there
  if ! compgen -G '/usr/src/linux-headers-*-common/arch/x86/include/asm/cpufeatures.h' >/dev/null; then
    # The package lists read first: a fresh system's may not hold its security archive yet,
    # where the newer kernels are (bookworm's main has 6.1, whose header names the flags by
    # the older rule; the flag table is held against the newest).
    sudo=(); [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    headers=$(apt-cache pkgnames linux-headers- | grep -E '^linux-headers-[0-9][^ ]*-common$' | sort -V | tail -n 1)
    packages+=("${headers:-linux-headers-amd64}")
  fi
fi

# installed for this machine's architecture (or for all), or for the one after the colon
native=$(dpkg --print-architecture)
installed() {
  local architecture=${1#*:}
  [[ "$1" == *:* ]] || architecture="$native|all"
  dpkg-query -W -f='${Status} ${Architecture}\n' "${1%%:*}" 2>/dev/null |
    grep -qE "^install ok installed ($architecture)\$"
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The score site's accessibility check runs axe-core in headless Chromium. Debian does not
# package it: npm installs this version from the npm registry into a folder of its own, where
# tests/server/BrowserTest.cpp looks for it.
if [[ "${1:-}" == "--test" ]]; then
  axe_version=4.14.1
  axe_folder=/usr/local/lib/pulsimo-tests
  if ! grep -qs "\"version\": \"$axe_version\"" "$axe_folder/node_modules/axe-core/package.json"; then
    echo "Installing: axe-core $axe_version (npm)" >&2
    "${sudo[@]}" npm install --silent --no-audit --no-fund --prefix "$axe_folder" "axe-core@$axe_version" >/dev/null
  fi
fi
