#!/usr/bin/env bash
# Sets up (Debian packages and a build) and starts the game.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
exec build/velmora
