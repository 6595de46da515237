// How the drawing layer's live counts read in a test's failure message.
#pragma once

#include <ostream>

#include "drawkit/live_objects.h"

namespace vantel::ui {
inline void PrintTo(const LiveObjects& n, std::ostream* out) {
  *out << "platform " << n.platform << ", faces " << n.faces << ", fonts " << n.fonts << ", surfaces "
       << n.surfaces << ", images " << n.images;
}
}  // namespace vantel::ui
