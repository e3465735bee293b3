#!/bin/bash
# Installs what is missing, builds camtrack and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh camtrack >/dev/null
exec build/src/camtrack
