#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the programs need.
# Idempotent: asks apt only for what is missing, and updates its lists once.
set -euo pipefail

packages=(
    build-essential g++ cmake ninja-build pkg-config git
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev libgl-dev fonts-dejavu-core
    fonts-wqy-microhei  # the glyphs of the Chinese phrases
    libcups2-dev
    clang libclang-rt-14-dev
    python3 python3-crcmod
    poppler-utils       # the print tests read the PDFs back (pdfinfo, pdftotext)
    # The person tests: an X server of their own, real key events, the screen
    # read back (import), window places (xwininfo) and its texts (tesseract).
    xvfb xdotool imagemagick x11-utils tesseract-ocr tesseract-ocr-eng
    procps util-linux
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
