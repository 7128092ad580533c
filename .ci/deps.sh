# Sourced by run.sh and test.sh: installs the Debian packages the build needs, when missing.
# As root it runs apt-get; as another user it prints the one command to run and stops.

PIXWELL_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-image-formats-plugins
  libjpeg62-turbo-dev libexif-dev liblcms2-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool imagemagick python3
  doxygen
  gir1.2-gnomedesktop-3.0 python3-gi python3-distributed
)

pixwell_missing_packages() {
  local p
  for p in "${PIXWELL_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      printf '%s\n' "$p"
    fi
  done
}

pixwell_ensure_packages() {
  local missing
  mapfile -t missing < <(pixwell_missing_packages)
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them with:" >&2
    echo "sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
}
