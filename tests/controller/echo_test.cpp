// Hosts that answer every performEdit by setting the parameter back to the value they
// stored: at once or later (or both), exactly, rounded to single precision, or stored as
// a plain value in single precision. Such an answer is no change made by the host: the undo step
// of the gesture stays, and undo and redo keep working.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <initializer_list>

#include "fakes.h"

namespace mirravox::test {
namespace {

using namespace Steinberg;

std::uint64_t clockNow = 1000;
std::uint64_t fakeClock() noexcept { return clockNow; }

// How a host answers performEdit.
enum class Answer {
  None,         // not at all
  Exact,        // at once, with the value it was given
  Float,        // at once, rounded to single precision
  PlainFloat,   // at once, stored as a single-precision plain value and converted back
  Later,        // later (when the host gets round to it), rounded, one answer per edit
  LatestLater,  // later, rounded, only the newest value of each parameter
  FloatTwice,   // at once, rounded, and the same again a little later, before the next edit
};

struct HostCase {
  const char* what;
  Answer answer;
};

void PrintTo(const HostCase& k, std::ostream* os) { *os << k.what; }

constexpr HostCase kHosts[] = {
    {"None", Answer::None},
    {"Exact", Answer::Exact},
    {"Float", Answer::Float},
    {"PlainFloat", Answer::PlainFloat},
    {"Later", Answer::Later},
    {"LatestLater", Answer::LatestLater},
    {"FloatTwice", Answer::FloatTwice},
};

class EchoingHost : public WithHandler {
 protected:
  explicit EchoingHost(Answer answer) : answer(answer) {
    clockNow = 1000;
    c->clock = fakeClock;
    c->values[Direct] = 0.2;
    c->values[Voice2Pan] = 0.85;
    c->values[Voice2Level] = 1.0;
    handler->onPerform = [this](Vst::ParamID id, double value) { answerEdit(id, value); };
  }

  // What the host stores for a value it was given.
  double stored(Vst::ParamID id, double value) const {
    const int i = static_cast<int>(id - PARAM_ID_BASE);
    if (answer == Answer::Exact) return value;
    if (answer == Answer::PlainFloat) return normalized(i, static_cast<float>(plain(i, value)));
    return static_cast<float>(value);
  }

  void answerEdit(Vst::ParamID id, double value) {
    switch (answer) {
      case Answer::None:
        return;
      case Answer::Exact:
      case Answer::Float:
      case Answer::PlainFloat:
        EXPECT_EQ(c->setParamNormalized(id, stored(id, value)), kResultOk);
        return;
      case Answer::FloatTwice:
        EXPECT_EQ(c->setParamNormalized(id, stored(id, value)), kResultOk);
        queued.push_back({id, stored(id, value)});
        return;
      case Answer::Later:
      case Answer::LatestLater:
        queued.push_back({id, stored(id, value)});
        return;
    }
  }

  // The host gets round to its answers, all but the newest `keep` of them.
  void deliver(std::size_t keep = 0) {
    while (queued.size() > keep) {
      const Vst::ParamID id = queued.front().first;
      const double value = queued.front().second;
      queued.pop_front();
      const bool newer =
          std::any_of(queued.begin(), queued.end(), [&](const auto& q) { return q.first == id; });
      if (answer == Answer::LatestLater && newer) continue;
      EXPECT_EQ(c->setParamNormalized(id, value), kResultOk);
    }
    clockNow += 20;
  }

  // How many answers the host keeps back during a drag: a host answering twice repeats
  // each answer before the next edit.
  std::size_t behind(std::size_t answers) const { return answer == Answer::FloatTwice ? 0 : answers; }

  // A knob drag through `path`, the host answering one edit behind.
  void knobDrag(int index, std::initializer_list<double> path) {
    c->begin(index);
    for (double v : path) {
      clockNow += 15;
      c->edit(index, v);
      deliver(behind(1));
    }
    c->end(index);
    deliver();
  }

  Answer answer;
  std::deque<std::pair<Vst::ParamID, double>> queued;
};

class EchoingHosts : public EchoingHost, public ::testing::WithParamInterface<HostCase> {
 protected:
  EchoingHosts() : EchoingHost(GetParam().answer) {}
};

TEST_P(EchoingHosts, KnobDragThenUndoAndRedoAsOftenAsAsked) {
  knobDrag(Direct, {0.31, 0.47, 0.6251});
  ASSERT_EQ(c->history.size(), 1u) << "the drag's step was lost";
  EXPECT_EQ(c->values[Direct], 0.6251);
  take();
  for (int round = 0; round < 2; ++round) {
    c->replay(false);
    deliver();
    EXPECT_EQ(c->values[Direct], 0.2);
    EXPECT_EQ(take(), (std::vector<Call>{SG, B(Direct), P(Direct, 0.2), E(Direct), FG}));
    c->replay(true);
    deliver();
    EXPECT_EQ(c->values[Direct], 0.6251);
    EXPECT_EQ(take(), (std::vector<Call>{SG, B(Direct), P(Direct, 0.6251), E(Direct), FG}));
  }
  EXPECT_EQ(c->revisions, (std::array<std::int64_t, kParamCount>{}));
}

TEST_P(EchoingHosts, VoiceDragThenUndoRestoresPanAndLevel) {
  // Pan and level in nested gestures, as the editor's voice drag makes them.
  c->begin(Voice2Pan);
  c->begin(Voice2Level);
  for (const auto& [pan, level] : {std::pair{0.8712, 0.973}, {0.9001, 0.9005}, {0.9123, 0.9005}}) {
    clockNow += 15;
    c->edit(Voice2Pan, pan);
    c->edit(Voice2Level, level);
    deliver(behind(2));
  }
  c->end(Voice2Pan);
  c->end(Voice2Level);
  deliver();
  ASSERT_EQ(c->history.size(), 1u);
  EXPECT_EQ(c->history.front().changed.count(), 2u);

  c->replay(false);
  deliver();
  EXPECT_EQ(c->values[Voice2Pan], 0.85);
  EXPECT_EQ(c->values[Voice2Level], 1.0);
  c->replay(true);
  deliver();
  EXPECT_EQ(c->values[Voice2Pan], 0.9123);
  EXPECT_EQ(c->values[Voice2Level], 0.9005);
}

TEST_P(EchoingHosts, PresetThenUndo) {
  ParamValues preset = c->values;
  preset[Direct] = 0.7071;
  preset[StereoWidth] = 0.3333;
  c->applyPreset(preset);
  deliver();
  ASSERT_EQ(c->history.size(), 1u);
  c->replay(false);
  deliver();
  EXPECT_EQ(c->values[Direct], 0.2);
  EXPECT_EQ(c->values[StereoWidth], defaults[StereoWidth]);
}

TEST_P(EchoingHosts, HostsOwnChangeDuringAGestureStillDropsTheStep) {
  // After the gesture's last edit, before and after the host's answers to it.
  for (bool answeredFirst : {false, true}) {
    SCOPED_TRACE(answeredFirst);
    c->values[Direct] = 0.2;
    const std::int64_t revision = c->revisions[Direct];
    c->begin(Direct);
    c->edit(Direct, 0.5);
    if (answer == Answer::FloatTwice) deliver();  // its second answer comes before the next edit
    c->edit(Direct, 0.55);
    if (answeredFirst) deliver();
    clockNow += 10;
    EXPECT_EQ(c->setParamNormalized(idOf(Direct), 0.8), kResultOk);
    c->end(Direct);
    EXPECT_TRUE(c->history.empty());
    EXPECT_EQ(c->revisions[Direct], revision + 1);
    // Answers still on their way come after the host's change: the host's last word stands.
    deliver();
    const bool late =
        answer == Answer::Later || answer == Answer::LatestLater || answer == Answer::FloatTwice;
    if (late && !answeredFirst) {
      EXPECT_EQ(c->values[Direct], static_cast<float>(0.55));
    } else {
      EXPECT_EQ(c->values[Direct], 0.8);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, EchoingHosts, ::testing::ValuesIn(kHosts),
                         [](const auto& info) { return std::string(info.param.what); });

class QuietHost : public EchoingHost {
 protected:
  QuietHost() : EchoingHost(Answer::None) {}
};

TEST_F(QuietHost, ValueCloseToButNotTheOneSentIsTheHosts) {
  knobDrag(Direct, {0.6});
  EXPECT_EQ(c->setParamNormalized(idOf(Direct), 0.6 + 1e-6), kResultOk);
  EXPECT_EQ(c->revisions[Direct], 1);
  EXPECT_EQ(c->values[Direct], 0.6 + 1e-6);
  c->replay(false);
  EXPECT_EQ(c->values[Direct], 0.6 + 1e-6) << "undo went over the host's change";
}

TEST_F(QuietHost, EarlierValuesOfADragCountAsTheHostsOnceTheyCannotBeAnswersAnyMore) {
  // Automation played back a while after the drag: the values follow it.
  knobDrag(Direct, {0.3, 0.45, 0.6});
  clockNow += 5000;
  EXPECT_EQ(c->setParamNormalized(idOf(Direct), static_cast<float>(0.45)), kResultOk);
  EXPECT_EQ(c->values[Direct], static_cast<float>(0.45));
  EXPECT_EQ(c->revisions[Direct], 1);
}

TEST_F(QuietHost, TheNewestValueRoundedIsNoChangeHoweverLateItComes) {
  knobDrag(Direct, {0.3, 0.6});
  clockNow += 3600000;
  EXPECT_EQ(c->setParamNormalized(idOf(Direct), static_cast<float>(0.6)), kResultOk);
  EXPECT_EQ(c->revisions[Direct], 0);
  EXPECT_EQ(c->values[Direct], 0.6);
  c->replay(false);
  EXPECT_EQ(c->values[Direct], 0.2);
}

TEST_F(QuietHost, StateLoadForgetsWhatWasSent) {
  knobDrag(Direct, {0.6});
  ParamValues loaded = defaults;
  loaded[Direct] = 0.25;
  hostkit::MemoryStream in(paramBlock(loaded));
  ASSERT_EQ(c->setComponentState(&in), kResultOk);
  EXPECT_EQ(c->setParamNormalized(idOf(Direct), static_cast<float>(0.6)), kResultOk);
  EXPECT_EQ(c->values[Direct], static_cast<float>(0.6));
  EXPECT_EQ(c->revisions[Direct], 1);
}

}  // namespace
}  // namespace mirravox::test
