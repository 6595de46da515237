// The tool's own copy of the factory presets against the plug-in's table, and the
// state block it builds from a row against the plug-in's state reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hostkit/hostkit.h"
#include "params/state.h"
#include "presets/factory_presets.h"
#include "render/presets.h"

namespace {

// Holds the render tool's own preset rows and parameter numbers against the plug-in's definitions,
// which they duplicate. Values are compared first as raw doubles, then after a trip through the
// tool's state block and the plug-in's reader, where they come back with float precision. The last
// test covers the lookup that turns text into a row index or a negative code.
TEST(RenderPresets, EveryRowEqualsThePluginsTableBitForBit) {
  static_assert(render::kPresetCount == mirravox::kFactoryPresetCount);
  static_assert(render::kParameterCount == mirravox::kParamCount);
  for (int k = 0; k < render::kPresetCount; ++k) {
    const mirravox::FactoryPreset& own = mirravox::factoryPresets[k];
    SCOPED_TRACE(render::presetRows[k].name);
    // The tool's name is narrow and the plug-in's is wide, so each char is widened on its own,
    // which is enough for ASCII names.
    EXPECT_EQ(std::wstring(own.name),
              std::wstring(render::presetRows[k].name,
                           render::presetRows[k].name + std::strlen(render::presetRows[k].name)));
    const render::Values values = render::presetValues(render::presetRows[k]);
    for (int i = 0; i < render::kParameterCount; ++i) {
      // Compares bytes instead of using ==, so 0.0 and -0.0 count as different.
      EXPECT_EQ(std::memcmp(&values[i], &own.values[i], sizeof(double)), 0)
          << "index " << i << ": " << values[i] << " vs " << own.values[i];
    }
  }
}

TEST(RenderPresets, TheStateBlockOfARowReadsBackAsItsValues) {
  EXPECT_EQ(render::kParamIdBase, mirravox::PARAM_ID_BASE);
  EXPECT_EQ(render::kDirect, mirravox::Direct);
  EXPECT_EQ(render::kBypass, mirravox::Bypass);
  EXPECT_EQ(render::kVoiceEnabled, mirravox::Voice1Enabled);
  EXPECT_EQ(render::kVoiceBase[2], mirravox::Voice3Delay);
  for (int k = 0; k < render::kPresetCount; ++k) {
    SCOPED_TRACE(render::presetRows[k].name);
    const std::vector<unsigned char> block =
        render::parameterBlock(render::presetValues(render::presetRows[k]));
    ASSERT_EQ(block.size(), static_cast<std::size_t>(mirravox::kParamBlockSize));
    hostkit::MemoryStream stream(block);
    mirravox::ParamValues read{};
    ASSERT_EQ(mirravox::state(&stream, read, false), Steinberg::kResultOk);
    for (int i = 0; i < render::kParameterCount; ++i) {
      // The block stores each value as a 4-byte float, so the expected double is rounded the same
      // way: 0.1 would read back as about 0.100000001.
      EXPECT_EQ(read[i], static_cast<double>(static_cast<float>(mirravox::factoryPresets[k].values[i]))) << i;
    }
  }
}

TEST(RenderPresets, FindsRowsByNumberAndByName) {
  struct Case {
    const char* text;
    int row;
  };
  // Case, spaces and punctuation do not matter. -1 means no match and -2 means several; "--" must
  // give -1, not match everything.
  const Case cases[] = {
      {"0", 0},
      {"16", 16},
      {" 5 ", 5},
      {"17", -1},
      {"Rap - Tight Double", 5},
      {"rap tight double", 5},
      {"RAP-TIGHT-DOUBLE", 5},
      {"Slow Pad", 16},
      {"Four-Part", 3},
      {"Lead Vocal", -2},
      {"Tight", -2},
      {"Bagpipes", -1},
      {"", -1},
      {"--", -1},
      {"1000", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(render::findPreset(c.text), c.row) << "'" << c.text << "'";
}

}  // namespace
