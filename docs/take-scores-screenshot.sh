#!/bin/sh
# Photographs the score list, the by-model list, a processor model's page, a comparison and a
# result page of a fresh score site with headless Chromium, at a desktop and at a phone
# width, into docs/cpulist.png, docs/models.png, docs/model.png, docs/compare.png,
# docs/result.png and their -phone.png twins. Needs a build in build/ (or
# BUILD=...), curl and chromium.
set -eu
for tool in curl:curl chromium:chromium; do
  command -v "${tool%%:*}" >/dev/null 2>&1 ||
    { echo "docs/take-scores-screenshot.sh: ${tool%%:*} is missing: apt-get install ${tool#*:}" >&2; exit 1; }
done
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
work=$(mktemp -d)
"$build/server/pulsimo-scores" --listen 127.0.0.1:0 --database "sqlite:$work/scores.db" --submit-rate 0 2>"$work/log" &
server=$!
trap 'kill $server; rm -rf "$work"' EXIT
for _ in 1 2 3 4 5 6 7 8 9 10; do
  grep -qs serving "$work/log" && break
  sleep 0.2
done
base=$(sed -n 's|.*serving \(http://[^ ]*\) .*|\1|p' "$work/log")

# machine id, MHz, processor, vendor, published speed, family
submit() {
  q="macaddress=$1&speed=$2&cpudesc=$3&vendor=$4&speedpub=$5&family=$6&ver=2.2"
  curl -s -o /dev/null -w '%{redirect_url}\n' "${base}pulsimo/addscore.php?$(printf %s "$q" | sed 's/ /%20/g')" \
    >"$work/last"
}
intel="Intel Corporation" amd="Advanced Micro Devices"
i=0
while IFS='|' read -r cpu vendor pub family low; do
  for n in 0 1 2 3 4 5; do
    i=$((i + 1))
    submit "$(printf '0050BA%06X' "$i")" $((low + (i * 37) % 160)) "$cpu" "$vendor" "$pub" "$family"
  done
done <<ROWS
Intel(R) Core(TM)2 Duo CPU E8400 @ 3.00GHz|$intel|3.0 Ghz|x86 Family 6 Model 23 Stepping 6|2920
Intel(R) Pentium(R) 4 CPU 3.00GHz|$intel|3.0 Ghz|x86 Family 15 Model 4 Stepping 1|2900
AMD Athlon(tm) 64 X2 Dual Core Processor 4200+|$amd|2.2 Ghz|x86 Family 15 Model 43 Stepping 1|2130
AMD Phenom(tm) II X4 955 Processor|$amd|3.2 Ghz|x86 Family 16 Model 4 Stepping 3|3140
Intel(R) Core(TM) i7 CPU 920 @ 2.67GHz|$intel|2.7 Ghz|x86 Family 6 Model 26 Stepping 4|2600
Intel(R) Pentium(R) M processor 1.60GHz|$intel|1.6 Ghz|x86 Family 6 Model 13 Stepping 6|1520
AMD Athlon(tm) XP 2500+|$amd|1.8 Ghz|x86 Family 6 Model 10 Stepping 0|1780
ROWS

shoot() {  # name, address, width, height
  chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$work/profile" \
    --window-size="$3,$4" --screenshot="$top/docs/$1.png" "$2" 2>/dev/null
  ls -l "$top/docs/$1.png"
}
result=$(cat "$work/last")
model=$(curl -s "$result" | sed -n 's|.*href="/pulsimo/model.php?id=\([0-9]*\)".*|\1|p' | head -1)
shoot cpulist "${base}pulsimo/cpulist.php" 1200 1400
shoot cpulist-phone "${base}pulsimo/cpulist.php" 390 1300
shoot models "${base}pulsimo/models.php" 1200 900
shoot models-phone "${base}pulsimo/models.php" 390 1300
shoot compare "${base}pulsimo/compare.php?a=1&b=$model" 1200 1100
shoot compare-phone "${base}pulsimo/compare.php?a=1&b=$model" 390 1900
shoot model "${base}pulsimo/model.php?id=$model" 1200 900
shoot model-phone "${base}pulsimo/model.php?id=$model" 390 1300
shoot result "$result" 1200 800
shoot result-phone "$result" 390 1100
