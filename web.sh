#!/usr/bin/env bash
# Installs what is missing, builds the page into build/web/ and serves it on
# http://127.0.0.1:8000/ (another port as the first argument) until Ctrl+C.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/build-web.sh"
exec node "$here/web/serve.mjs" "$here/build/web" "${1:-8000}"
