# What the package tests share; sourced with the repository as the current folder.

fail() { echo "FAIL: $*" >&2; exit 1; }
# cache NAME: a value of the build's CMake cache ($build).
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
# same_samples A.wav B.wav: whether both files hold the same samples. Not the files
# themselves: a float WAV's PEAK chunk holds the time it was written.
same_samples() {
  sox -V1 "$1" -t f32 "$1.raw" && sox -V1 "$2" -t f32 "$2.raw" && [ -s "$1.raw" ] && cmp -s "$1.raw" "$2.raw"
}
# utf16_pattern TEXT: a grep -P pattern of TEXT (ASCII) in UTF-16LE.
utf16_pattern() {
  local s=$1 out="" i c
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    [ "$c" = . ] && c='\.'
    out+="$c\\x00"
  done
  printf '%s' "$out"
}
# has_version_resource FILE VERSION: whether a Windows binary's version resource gives
# VERSION as its FileVersion and ProductVersion texts (UTF-16, padded to 32-bit steps).
has_version_resource() {
  local key value
  value=$(utf16_pattern "$2")
  for key in FileVersion ProductVersion; do
    LC_ALL=C grep -qaP "$(utf16_pattern $key)(\\x00\\x00)+$value\\x00\\x00" "$1" || return 1
  done
}
