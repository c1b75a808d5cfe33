#!/usr/bin/env bash
# Builds the Debian packages from a built folder (configured with -DCMAKE_INSTALL_PREFIX=/usr)
# and checks them: the files each must carry, the dependencies between them, lintian with
# no errors and no warnings, and that apt could install them all on this machine.
# Usage: scripts/check-packages.sh BUILD_FOLDER
set -euo pipefail
build=$(realpath "$1")
out=$build/packages
rm -rf "$out"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
(cd "$build" && cpack -G DEB >"$log" 2>&1) || { cat "$log" >&2; exit 1; }
cd "$out"

fail() { echo "packages: $*" >&2; exit 1; }
deb() { ls "$1"_*_amd64.deb 2>/dev/null || fail "no package $1 in $out"; }
version=$(dpkg-deb -f "$(deb libkvcpu40-7)" Version)

# package | a file it must carry (a pattern of dpkg-deb -c's paths)
expected=(
  "pulsimo|./usr/bin/pulsimo"
  "pulsimo|./usr/share/applications/pulsimo.desktop"
  "pulsimo-info|./usr/bin/pulsimo-info"
  "pulsimo-scores|./usr/bin/pulsimo-scores"
  "pulsimo-scores|./lib/systemd/system/pulsimo-scores.service"
  "libkvcpu40-7|./usr/lib/*/libkvCpu40.so.7 -> libkvCpu40.so.7.*"
  "libkvcpu40-dev|./usr/lib/*/libkvCpu40.so -> libkvCpu40.so.7"
  "libkvcpu40-dev|./usr/include/kvCpu40/kvCpu.h"
  "libkvcpu40-dev|./usr/include/kvCpu40/kv.h"
  "libkvcpu40-dev|./usr/include/kvCpu40/platform/Platform.h"
  "libkvcpu40-dev|./usr/lib/*/cmake/kvCpu40/kvCpu40Config.cmake"
  "libkvcpu40-dev|./usr/lib/*/pkgconfig/kvcpu40.pc"
  "pulsimo|./usr/share/man/man1/pulsimo.1.gz"
  "pulsimo-info|./usr/share/man/man1/pulsimo-info.1.gz"
  "pulsimo-scores|./usr/share/man/man8/pulsimo-scores.8.gz"
  "pulsimo|./usr/share/bash-completion/completions/pulsimo"
  "pulsimo-info|./usr/share/bash-completion/completions/pulsimo-info"
  "pulsimo-scores|./usr/share/bash-completion/completions/pulsimo-scores"
  "pulsimo|./usr/share/zsh/vendor-completions/_pulsimo"
  "pulsimo-info|./usr/share/zsh/vendor-completions/_pulsimo-info"
  "pulsimo-scores|./usr/share/zsh/vendor-completions/_pulsimo-scores"
  "pulsimo|./usr/share/metainfo/com.brixelsoft.pulsimo.metainfo.xml"
  "pulsimo|./usr/share/pulsimo/translations/pulsimo_de.qm"
)
for package in pulsimo pulsimo-info pulsimo-scores libkvcpu40-7 libkvcpu40-dev; do
  expected+=("$package|./usr/share/doc/$package/copyright" "$package|./usr/share/doc/$package/changelog.Debian.gz")
done
for row in "${expected[@]}"; do
  package=${row%%|*} path=${row#*|}
  contents=$(dpkg-deb -c "$(deb "$package")" | sed 's/^\([^ ]* *\)\{5\}//')
  # shellcheck disable=SC2053 # the path is a pattern
  while IFS= read -r line; do [[ "$line" == $path ]] && continue 2; done <<<"$contents"
  fail "$package lacks $path"
done

depends() { dpkg-deb -f "$(deb "$1")" Depends; }
[[ "$(depends libkvcpu40-dev)" == *"libkvcpu40-7 (= $version)"* ]] || fail "libkvcpu40-dev does not depend on its library"
[[ "$(depends pulsimo)" == *libqt6widgets6* ]] || fail "pulsimo lacks its Qt dependencies"
# pulsimo-info carries the C++ runtime inside, and both programs the library
for package in pulsimo-info pulsimo; do
  [[ "$(depends $package)" != *libkvcpu40* ]] || fail "$package depends on the shared library"
done
[[ "$(depends pulsimo-info)" != *libstdc++* ]] || fail "pulsimo-info depends on the shared C++ runtime"
dpkg-deb --ctrl-tarfile "$(deb libkvcpu40-7)" | tar -xO ./shlibs | grep -q '^libkvCpu40 7 libkvcpu40-7 ' ||
  fail "libkvcpu40-7 has no shlibs entry"

# No error and no warning. Not ours: the packages are not uploaded to Debian's archive, so
# their first changelog entry closes no request-for-packaging bug.
status=0
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs ./*.deb >"$log" 2>&1 || status=$?
grep -v 'running with root privileges' "$log" || true
[[ $status -eq 0 ]] || fail "lintian found errors or warnings (status $status)"
apt-get install --simulate -qq ./*.deb >/dev/null || fail "apt could not install the packages"
for f in *.deb; do printf '%s %s KiB\n' "$f" $(( $(stat -c %s "$f") / 1024 )); done
