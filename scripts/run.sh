#!/usr/bin/env bash
# The main job: installs what is missing, builds, then shares this desktop with Hostara and
# views it with Vistelle (with no display, a virtual one with a window manager and a terminal
# is started first).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" release

if [[ ! -x build/release/Hostara/Hostara || ! -x build/release/Vistelle/Vistelle ]]; then
    echo "run: the programs Hostara and Vistelle are not built yet; only the shared core and its tests exist." >&2
    exit 2
fi
