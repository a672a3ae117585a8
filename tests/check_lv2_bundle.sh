#!/bin/sh
# Validates the LV2 bundle's Turtle against the LV2 specifications with lv2_validate
# (Debian's lv2-dev, which uses sord_validate): any error fails, and the report is shown.
# Usage: check_lv2_bundle.sh BUNDLE_DIR
set -eu
bundle=$1
for f in manifest.ttl tarvex.ttl presets.ttl tarvex.so; do
  [ -f "$bundle/$f" ] || { echo "FAIL: $bundle has no $f"; exit 1; }
done
command -v lv2_validate >/dev/null || { echo "FAIL: lv2_validate not installed (lv2-dev, sordi)"; exit 1; }
report=$(lv2_validate "$bundle/manifest.ttl" "$bundle/tarvex.ttl" "$bundle/presets.ttl" 2>&1) || {
  echo "$report" | grep -v '^Skipping'; echo "FAIL: lv2_validate reports errors"; exit 1; }
echo "$report" | grep -v '^Skipping'
if echo "$report" | grep -q '^error:'; then echo "FAIL: lv2_validate reports errors"; exit 1; fi
echo "ok   $bundle passes lv2_validate"
