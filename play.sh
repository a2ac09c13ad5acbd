#!/usr/bin/env bash
# Installs the Debian packages the game needs, builds the game alone and starts it.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
exec build/velmora
