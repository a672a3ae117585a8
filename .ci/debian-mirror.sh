#!/bin/sh
# Prints the address of the Debian archive this machine's apt uses, so that the build
# root (.ci/compat-root.sh) comes from the same mirror, through whatever proxy the
# environment names. TARVEX_DEBIAN_MIRROR, when set, wins; with no Debian archive among
# the sources, deb.debian.org.
#
# The archive is the first enabled "deb" source, in apt's order (sources.list, then the
# files of sources.list.d/ by name, one-line .list and deb822 .sources alike), whose
# suite is a Debian release by name (bookworm, stable, sid...) with the main component:
# not the security archive, an -updates or -backports suite, nor another project's
# repository that names a release (a vendor's "bookworm stable" has no main).
# Usage: debian-mirror.sh [APT-FOLDER]   (default /etc/apt)
set -eu
if [ -n "${TARVEX_DEBIAN_MIRROR:-}" ]; then
  echo "${TARVEX_DEBIAN_MIRROR%/}"
  exit 0
fi
apt=${1:-/etc/apt}
# apt's order: sources.list, then sources.list.d/ by name.
sources() {
  [ -f "$apt/sources.list" ] && echo "$apt/sources.list"
  for file in "$apt"/sources.list.d/*; do
    case $file in *.list | *.sources) [ -f "$file" ] && echo "$file" ;; esac
  done
  return 0
}
found=$(sources |
  while IFS= read -r file; do
    case $file in *.sources) format=deb822 ;; *) format=oneline ;; esac
    awk -v format="$format" '
      function release(suite) {
        return suite ~ /^(jessie|stretch|buster|bullseye|bookworm|trixie|forky|duke|sid|oldoldstable|oldstable|stable|testing|unstable)$/
      }
      function archive(uri) { return uri ~ /^(https?|ftp):\/\// }
      function has_main(list,   n, i, parts) {
        n = split(list, parts, /[ \t]+/)
        for (i = 1; i <= n; i++) if (parts[i] == "main") return 1
        return 0
      }
      function check(types, uris, suites, components, enabled,   n, i, t, u, s) {
        if (tolower(enabled) == "no" || enabled == "false") return
        if (!has_words(types, "deb") || !has_main(components)) return
        split(uris, u, /[ \t]+/)
        n = split(suites, s, /[ \t]+/)
        for (i = 1; i <= n; i++)
          if (release(s[i]) && archive(u[1])) { print u[1]; exit }
      }
      function has_words(list, word,   n, i, parts) {
        n = split(list, parts, /[ \t]+/)
        for (i = 1; i <= n; i++) if (parts[i] == word) return 1
        return 0
      }
      function flush() {
        check(f["types"], f["uris"], f["suites"], f["components"], f["enabled"])
        delete f
      }
      format == "oneline" {
        sub(/#.*/, "")
        if ($1 != "deb") next
        line = $0
        sub(/^deb[ \t]+/, "", line)
        if (line ~ /^\[/) sub(/^\[[^]]*\][ \t]*/, "", line)
        n = split(line, w, /[ \t]+/)
        components = ""
        for (i = 3; i <= n; i++) components = components " " w[i]
        check("deb", w[1], w[2], components, "yes")
        next
      }
      /^#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[A-Za-z-]+:/ {
        key = tolower(substr($0, 1, index($0, ":") - 1))
        value = substr($0, index($0, ":") + 1)
        gsub(/^[ \t]+|[ \t]+$/, "", value)
        f[key] = value
      }
      END { if (format == "deb822") flush() }
    ' "$file"
  done | head -n 1)
found=${found:-http://deb.debian.org/debian}
echo "${found%/}"
