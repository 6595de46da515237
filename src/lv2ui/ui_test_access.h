// What the UI binary offers its own tests beside the LV2 interfaces: the drawing
// layer's live object counts inside the binary (its copy of the drawing code is not the
// test program's). Asked for through the descriptor's extension data; hosts never ask.
#pragma once

#include "drawkit/live_objects.h"

namespace mirravox::lv2ui {

inline constexpr const char* kTestAccessUri = "urn:vestran:mirravox#ui-live-objects";

struct TestAccess {
  vantel::ui::LiveObjects (*liveObjects)() noexcept;
};

}  // namespace mirravox::lv2ui
