# What the package tests share; sourced with the repository as the current folder.

fail() { echo "FAIL: $*" >&2; exit 1; }
# cache NAME: a value of the build's CMake cache ($build).
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
# same_samples A.wav B.wav: whether both files hold the same samples. Not the files
# themselves: a float WAV's PEAK chunk holds the time it was written.
same_samples() {
  sox -V1 "$1" -t f32 "$1.raw" && sox -V1 "$2" -t f32 "$2.raw" && [ -s "$1.raw" ] && cmp -s "$1.raw" "$2.raw"
}
