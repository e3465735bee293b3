#!/bin/bash
# Installs what is missing, builds camtrack and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
say() {
    echo "run.sh: $*" >&2
}

say "1 of 3: the Debian packages camtrack builds with, those missing (apt-get)"
bash scripts/install-deps.sh
# About 10 s on 2 cores; the builds of OpenCV and SDL say how long they take.
say "2 of 3: camtrack in build/, about 10 s (on a new machine OpenCV and SDL first, once)"
bash scripts/build.sh --progress camtrack
say "3 of 3: build/src/camtrack"
# What a machine without a framebuffer console makes of it, before camtrack says it in SDL's words.
if [ -z "${SDL_VIDEODRIVER:-}" ] && ! [ -w /dev/fb0 ]; then
    if [ -e /dev/fb0 ]; then
        say "/dev/fb0 is not writable for $(id -un): camtrack will end with 'fail to init sdl: No available video device';" \
            "add the user to the video group (README.md, Running it on the board)"
    else
        say "this machine has no framebuffer (/dev/fb0): camtrack will end with 'fail to init sdl: No available video device'." \
            "On a PC try 'bash scripts/test.sh', build/tools/camtrack-replay on a recording, or" \
            "SDL_VIDEODRIVER=x11 bash scripts/run.sh in an X session (README.md, On a PC)"
    fi
fi
exec build/src/camtrack
