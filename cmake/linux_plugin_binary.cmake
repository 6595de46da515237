# Link options every Linux plug-in binary shares (the VST 3 module, the LV2 DSP and UI binaries):
# - only the entry points named in `exports_map` are exported;
# - --no-undefined, except with clang's sanitizers: their runtime is linked into the
#   executable that loads the binary, not into the binary;
# - -z relro -z now: relocations resolved at load time and their tables made read-only, as
#   Debian hardens the shared objects it ships;
# - NODELETE (-z nodelete): once loaded the binary stays, with the drawing libraries it brings
#   (cairo, pixman, fontconfig), whose process-wide state must not be unloaded under a host.
function(mirravox_linux_plugin_binary target exports_map)
  cmake_parse_arguments(PARSE_ARGV 2 arg "NODELETE" "" "")
  set(options "-Wl,--version-script=${exports_map}" -Wl,-z,relro -Wl,-z,now)
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize="))
    list(APPEND options -Wl,--no-undefined)
  endif()
  if(arg_NODELETE)
    list(APPEND options -Wl,-z,nodelete)
  endif()
  target_link_options(${target} PRIVATE ${options})
endfunction()
