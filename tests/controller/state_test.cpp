// Component state and controller state: the parameter block, the title block
// and what a load does to the history.
#include <cmath>
#include <limits>

#include "fakes.h"

namespace mirravox::test {
namespace {

using namespace Steinberg;
using hostkit::MemoryStream;

// Checks the bytes the controller saves and what loading them does to values, title and history. A
// state is a 96-byte parameter block, four bytes of magic and 23 floats, and a controller state
// may carry a title block after it. paramBlock() and titleBlock() build the expected bytes, while
// MemoryStream holds the data and can be told to fail. A good parameter block replaces everything
// and clears the history; a bad one must leave the controller as it was. Sample values go through
// floatExact() because the block stores floats, and comparisons after a load are exact.
ParamValues sample() {
  ParamValues v = defaults;
  v[Voice1Delay] = 0.25;
  v[Direct] = 0.5;
  v[StereoWidth] = 0.75;
  v[Bypass] = 1.0;
  v[Voice4Enabled] = 0.0;
  return floatExact(v);
}

// A controller with some history, a title and values, to show what a load keeps.
void giveItAPast(Controller& c) {
  // The title has to differ from the default, or a load that resets it could not be told from one
  // that leaves it alone.
  c.setPresetTitle(wide("Before"));
  for (double v : {0.125, 0.375, 0.625}) {
    c.begin(Direct);
    c.edit(Direct, v);
    c.end(Direct);
  }
  c.replay(false);
  // Three steps with the last one undone give a load both undo and redo steps to lose. A failed
  // ASSERT leaves only this helper, not the test that called it.
  ASSERT_EQ(c.history.size(), 3u);
  ASSERT_EQ(c.historyPosition, 2u);
}

TEST(ControllerState, DefaultTitleWritesTheBareParameterBlock) {
  Made c;
  c->values = sample();
  MemoryStream out;
  ASSERT_EQ(c->getState(&out), kResultOk);
  EXPECT_EQ(out.data, paramBlock(sample()));
  // Four bytes of magic and 23 four-byte floats make 4 + 92 = 96. The default title adds nothing,
  // since a missing title block is read back as that title.
  EXPECT_EQ(out.data.size(), 96u);
}

TEST(ControllerState, TitleFollowsTheParameterBlock) {
  Made c;
  c->setPresetTitle(wide("Vox"));
  MemoryStream out;
  ASSERT_EQ(c->getState(&out), kResultOk);
  EXPECT_EQ(out.data, paramBlock(defaults) + titleBlock(wide("Vox")));

  c->setPresetTitle(WideText{});  // the empty title is a title of its own
  MemoryStream empty;
  ASSERT_EQ(c->getState(&empty), kResultOk);
  // The block for an empty title is the magic and a zero length. It must be written, because
  // without it the next load would give the default title instead of the empty one.
  EXPECT_EQ(empty.data, (paramBlock(defaults) + std::vector<unsigned char>{'M', 'T', 'L', '1', 0}));
}

TEST(ControllerState, RoundTripCarriesValuesAndTitle) {
  WideText title = wide("Lead ");
  title += {0x00E9, 0xD83C, 0xDFA4};  // an accented letter and a surrogate pair
  Made from;
  from->values = sample();
  from->setPresetTitle(title);
  MemoryStream stream;
  ASSERT_EQ(from->getState(&stream), kResultOk);

  Made to;
  // Saving left the position at the end of the data, so the stream has to be rewound before it is
  // read.
  stream.position = 0;
  ASSERT_EQ(to->setState(&stream), kResultOk);
  EXPECT_EQ(to->values, sample());
  EXPECT_EQ(to->presetTitle, title);
}

TEST(ControllerState, SetStateWithoutAUsableTitleBlockTakesTheDefaultTitle) {
  std::vector<unsigned char> truncated = titleBlock(wide("Halo"));
  truncated.pop_back();
  // One unit over the limit of 95.
  std::vector<unsigned char> tooLong = titleBlock(WideText(96, 'a'));
  std::vector<unsigned char> withTab = titleBlock(wide("a\tb"));
  std::vector<unsigned char> wrongMagic = titleBlock(wide("Halo"));
  wrongMagic[3] = '2';
  for (const auto& tail : {std::vector<unsigned char>{}, truncated, tooLong, withTab, wrongMagic}) {
    Made c;
    c->setPresetTitle(wide("Old"));
    MemoryStream in(paramBlock(sample()) + tail);
    // A bad title does not fail the load: the parameter values ahead of it are still taken, and
    // only the title falls back.
    EXPECT_EQ(c->setState(&in), kResultOk);
    EXPECT_EQ(c->values, sample());
    EXPECT_EQ(c->presetTitle, defaultTitle);
  }
}

TEST(ComponentState, LoadsValuesResetsTitleAndHistory) {
  Made c;
  giveItAPast(*c);
  const auto revisions = c->revisions;
  MemoryStream in(paramBlock(sample()));
  EXPECT_EQ(c->setComponentState(&in), kResultOk);
  EXPECT_EQ(c->values, sample());
  EXPECT_EQ(c->presetTitle, defaultTitle);
  EXPECT_TRUE(c->history.empty());
  EXPECT_EQ(c->historyPosition, 0u);
  EXPECT_EQ(c->recallCount, 1u);
  // A load is counted in recallCount and leaves the revisions as they were.
  EXPECT_EQ(c->revisions, revisions);

  // Even a state equal to the current values starts the history afresh.
  c->begin(Direct);
  // The loaded Direct is 0.5, so this makes a real step. Undoing it restores the loaded values and
  // leaves one redo step.
  c->edit(Direct, 0.0);
  c->end(Direct);
  c->replay(false);
  ASSERT_EQ(c->history.size(), 1u);
  MemoryStream same(paramBlock(c->values));
  EXPECT_EQ(c->setComponentState(&same), kResultOk);
  // This differs from applying a preset equal to the current values, which keeps the redo step.
  EXPECT_TRUE(c->history.empty());
  EXPECT_EQ(c->recallCount, 2u);
}

TEST(ComponentState, FollowedByControllerStateEndsWithTheStoredTitle) {
  Made c;
  MemoryStream component(paramBlock(sample()));
  MemoryStream controller(paramBlock(sample()) + titleBlock(wide("Soft Halo")));
  // The component state comes first because loading it resets the title. In the opposite order the
  // stored title would be lost.
  ASSERT_EQ(c->setComponentState(&component), kResultOk);
  ASSERT_EQ(c->setState(&controller), kResultOk);
  EXPECT_EQ(c->presetTitle, wide("Soft Halo"));
  EXPECT_EQ(c->recallCount, 2u);
}

// Streams that fail somewhere in the parameter block.
struct BadStream {
  const char* what;
  std::vector<unsigned char> bytes;
  // The number of stream calls that succeed before one fails; -1 means that none fails.
  int callsBeforeFault = -1;
  // How many bytes each call falls short of what was asked for.
  int shortBy = 0;
};

std::vector<BadStream> badStreams() {
  std::vector<unsigned char> outOfRange = paramBlock(sample());
  const float big = 1.5f;
  // Skips the four bytes of magic and then four bytes for each parameter before Direct.
  std::memcpy(outOfRange.data() + 4 + 4 * Direct, &big, 4);
  std::vector<unsigned char> notANumber = paramBlock(sample());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::memcpy(notANumber.data() + 4 + 4 * StereoWidth, &nan, 4);
  std::vector<unsigned char> unknown = paramBlock(sample());
  unknown[3] = '4';
  std::vector<unsigned char> cut = paramBlock(sample());
  // Leaves 44 bytes, the magic and ten values. The title block that the test appends is too short
  // to fill the missing 52.
  cut.resize(4 + 4 * 10);
  return {
      {"first read fails", paramBlock(sample()), 0},
      {"second read fails", paramBlock(sample()), 1},
      {"short reads", paramBlock(sample()), -1, 1},
      {"value above 1", outOfRange},
      {"NaN value", notANumber},
      {"unknown magic", unknown},
      {"ends after ten values", cut},
      {"empty", {}},
  };
}

TEST(StateLoad, FailingStreamsChangeNothing) {
  for (bool component : {true, false}) {
    for (const BadStream& bad : badStreams()) {
      SCOPED_TRACE(std::string(bad.what) + (component ? " (component)" : " (controller)"));
      Made c;
      giveItAPast(*c);
      // Opens a gesture and leaves it unfinished, so that the pending step is also at stake when
      // the load fails.
      c->begin(Voice1Pan);
      c->edit(Voice1Pan, 0.5);
      const ParamValues values = c->values;
      const auto pending = c->pending;
      // A valid title follows the damaged block. If a load went on after the failure, the title
      // would turn into "Never".
      MemoryStream in(bad.bytes + titleBlock(wide("Never")));
      in.callsBeforeFault = bad.callsBeforeFault;
      in.shortBy = bad.shortBy;
      EXPECT_EQ(component ? c->setComponentState(&in) : c->setState(&in), kResultFalse);
      EXPECT_EQ(c->values, values);
      EXPECT_EQ(c->presetTitle, wide("Before"));
      EXPECT_EQ(c->history.size(), 3u);
      EXPECT_EQ(c->historyPosition, 2u);
      EXPECT_EQ(c->recallCount, 0u);
      // A failed load must not swallow the unfinished step; the gesture is closed only after this
      // check.
      EXPECT_EQ(c->pending.changed, pending.changed);
      c->end(Voice1Pan);
    }
  }
  Made c;
  // A missing stream is an invalid argument, whereas a stream with unusable data gives
  // kResultFalse.
  EXPECT_EQ(c->setComponentState(nullptr), kInvalidArgument);
  EXPECT_EQ(c->setState(nullptr), kInvalidArgument);
  EXPECT_EQ(c->getState(nullptr), kInvalidArgument);
  EXPECT_EQ(c->recallCount, 0u);
}

TEST(StateSave, FailingWritesAreReported) {
  Made c;
  c->setPresetTitle(wide("Vox"));
  MemoryStream first;
  first.callsBeforeFault = 0;
  EXPECT_EQ(c->getState(&first), kResultFalse);
  EXPECT_TRUE(first.data.empty());
  MemoryStream title;  // the parameter block goes through, the title does not
  // One successful call is enough for the whole parameter block, so the second call, the title, is
  // the one that fails.
  title.callsBeforeFault = 1;
  EXPECT_EQ(c->getState(&title), kResultFalse);
  EXPECT_EQ(title.data, paramBlock(defaults));
  MemoryStream shortWrite;
  // The stream takes one byte less than it is offered, so the number of bytes written has to be
  // checked as well.
  shortWrite.shortBy = 1;
  EXPECT_EQ(c->getState(&shortWrite), kResultFalse);
  EXPECT_EQ(shortWrite.calls, 1);  // no title after a failed parameter block
}

}  // namespace
}  // namespace mirravox::test
