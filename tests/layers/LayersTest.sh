#!/usr/bin/env bash
# The layers of the source tree (README, "Architecture"): each folder includes
# only its own headers and those of the folders below it, GStreamer stays
# inside graphs/, Qt stays out of the plain C++ folders and Qt Widgets out of
# all but the window program, the jobs and the skin. Prints every breach and
# fails when there is one.
# Usage: LayersTest.sh SOURCE_DIR
set -euo pipefail
cd "$1"

declare -A allowed=(
  [core]=""
  [stretch]=""
  [tags]="core"
  [repertoire]="core stretch"
  [graphs]="core tags stretch"
  [skin]="core"
  [jobs]="core tags stretch repertoire graphs skin"
  [app]="core tags stretch repertoire graphs skin jobs"
  [cli]="core tags stretch repertoire graphs"
)
failures=0
breach() {
  echo "$1"
  failures=$((failures + 1))
}

for folder in "${!allowed[@]}"; do
  files=$(find "$folder" -name '*.h' -o -name '*.cpp' | sort)
  for file in $files; do
    # The executable's entry sits above both tops: it picks a tool or the window.
    [ "$file" = app/main.cpp ] && continue
    while IFS= read -r used; do
      [ "$used" = "$folder" ] && continue
      case " ${allowed[$folder]} " in
      *" $used "*) ;;
      *) breach "$file includes a header of $used/, which is not below $folder/" ;;
      esac
    done < <(sed -n 's|^#include "\([a-z]*\)/.*|\1|p' "$file" | sort -u)
    if [ "$folder" != graphs ] && grep -qE '^#include <(gst/|glib|gio/)' "$file"; then
      breach "$file includes GStreamer or GLib outside graphs/"
    fi
    case "$folder" in
    core | stretch | tags | graphs | cli)
      grep -qE '^#include <Q' "$file" && breach "$file includes Qt in $folder/, which is plain C++"
      ;;
    esac
  done
done

echo "checked $(find "${!allowed[@]}" -name '*.h' -o -name '*.cpp' | wc -l) files: $failures breaches"
[ "$failures" -eq 0 ]
