#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and only those
# that are missing. Quick and silent when everything is there.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libjpeg-dev uuid-dev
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
  # the score site's proxy probes run through nginx on loopback, and read the listen queue with ss
  packages+=(nginx-light iproute2)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
