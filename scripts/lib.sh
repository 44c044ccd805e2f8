# What the scripts share; sourced, never run. ONDRAKE_ROOT is the tree's folder.

# `cmake -S ONDRAKE_ROOT -B FOLDER -G Ninja` with the compiler cache when there is one, which
# clones in other folders share; further arguments go to CMake.
ondrake_configure() {
    local folder=$1
    shift
    local launcher=()
    if command -v ccache >/dev/null; then
        export CCACHE_BASEDIR=$ONDRAKE_ROOT
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$ONDRAKE_ROOT" -B "$folder" -G Ninja "${launcher[@]}" "$@"
}

# Prints, one a line, the named Debian packages that are not installed.
ondrake_missing_packages() {
    local package
    for package; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
            echo "$package"
    done
}
