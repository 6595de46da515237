// The idle benchmarks' command line: [SECONDS [WIDTHxHEIGHT...]]. Without sizes the editor is
// measured at its default size and at twice it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace mirravox::bench {

inline int idleSeconds(int argc, char** argv) { return argc > 1 ? std::max(1, std::atoi(argv[1])) : 5; }

// Calls `measure(width, height)` for every size asked for; returns the program's exit code.
template <class Measure>
int measureSizes(int argc, char** argv, Measure measure) {
  bool ok = true;
  if (argc <= 2) {
    ok = measure(648, 424);
    ok = measure(1296, 848) && ok;
  }
  for (int i = 2; i < argc; ++i) {
    int width = 0, height = 0;
    if (std::sscanf(argv[i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
      std::fprintf(stderr, "not a size: %s\n", argv[i]);
      return 2;
    }
    ok = measure(width, height) && ok;
  }
  return ok ? 0 : 1;
}

}  // namespace mirravox::bench
