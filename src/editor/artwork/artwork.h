// The editor's artwork, compiled into the plug-in (src/editor/artwork/CMakeLists.txt
// turns each file into one of these arrays at build time).
#pragma once

#include <cstddef>

namespace vantel::ui::artwork {

// vestran-readout.ttf: the readout typeface, a TrueType font whose family is
// "VESTRAN Readout" (one Regular face).
extern const unsigned char vestranReadout[];
extern const std::size_t vestranReadoutSize;

// logo.png: the VESTRAN wordmark, a 1024 x 294 RGBA PNG on a transparent ground.
extern const unsigned char logoPng[];
extern const std::size_t logoPngSize;

}  // namespace vantel::ui::artwork
