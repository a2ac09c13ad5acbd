#!/usr/bin/env bash
# Sets up (Debian packages and a build) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh --tests
cd build
ctest --output-on-failure -j2
