# Shared by scripts/run and scripts/test: installs the Debian packages a step needs.

# need PACKAGE... : installs the missing ones (apt-get as root; otherwise prints the
# one line to run and stops).
need() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}" >&2
        # Another install running at the same time is waited for, not failed on.
        apt-get -o DPkg::Lock::Timeout=900 update -qq >&2
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
            --no-install-recommends "${missing[@]}" >&2
    else
        echo "Missing packages. Run this once, then again the same command:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}

# What the program needs to build and run.
program_packages=(g++ cmake ninja-build pkg-config libdeflate-dev libpng-dev libncurses-dev
    libsdl2-dev)

# What the tests, benchmarks and fuzzers need on top.
test_packages=(clang libclang-rt-14-dev clang-format libgtest-dev libgmock-dev
    libbenchmark-dev libsixel-dev libmpfr-dev xvfb xdotool locales tmux screen python3-pyte)

# What building the Debian package needs on top of the program's (scripts/package),
# and what its test needs (tests/package/package_test.sh).
package_packages=(dpkg-dev)
package_test_packages=(lintian devscripts mandoc desktop-file-utils man-db)

# What the web build and its tests need: Debian's Emscripten, Node.js for the
# page's assembly and tests, and the three engines the page runs in: Chromium,
# Firefox ESR, and WebKitGTK through its WebDriver (which also brings its
# MiniBrowser; the tests run it under xvfb).
web_packages=(emscripten nodejs chromium firefox-esr webkit2gtk-driver)

# need_npm : npm, from Debian's package unless a Node.js install brought its own.
need_npm() {
    command -v npm >/dev/null || need npm
}
