// The parameter block and the title block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "hostkit/hostkit.h"
#include "params/bytes.h"
#include "params/state.h"

using namespace mirravox;
using hostkit::MemoryStream;
using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;

namespace {

// Builds a block by hand: four magic characters without a terminator, then each float in
// little-endian order. 23 floats give 4 + 4 * 23 = 96 bytes.
std::vector<unsigned char> block(const char* magic, const std::vector<float>& floats) {
  std::vector<unsigned char> b(4 + 4 * floats.size());
  std::memcpy(b.data(), magic, 4);
  for (std::size_t i = 0; i < floats.size(); ++i) putFloatLE(b.data() + 4 + 4 * i, floats[i]);
  return b;
}

// Multiples of 1/32 are exact both as float and as double, so they can be compared without
// tolerance. They all differ, which exposes swapped indices, and the largest for 23 values is
// 23/32, still inside the range.
std::vector<float> ramp(int count) {
  std::vector<float> v;
  for (int i = 0; i < count; ++i) v.push_back(static_cast<float>(i + 1) / 32.0f);
  return v;
}

// A recognizable content for the destination; a refused read has to leave it exactly like this.
ParamValues marker() {
  ParamValues v;
  v.fill(0.125);
  return v;
}

WideText units16(std::size_t n, Steinberg::char16 unit = 'a') { return WideText(n, unit); }

TEST(ParamBlock, WritesNinetySixBytesInIndexOrder) {
  MemoryStream s;
  ParamValues v = defaults;
  v[Voice4Enabled] = 0.0;
  ASSERT_EQ(state(&s, v, true), kResultOk);
  ASSERT_EQ(s.data.size(), 96u);
  EXPECT_EQ(std::memcmp(s.data.data(), "MXB3", 4), 0);
  // The block keeps single precision, so the expected double is narrowed before it is compared:
  // 15/95 is not exact in either type.
  for (int i = 0; i < kParamCount; ++i)
    EXPECT_EQ(getFloatLE(s.data.data() + 4 + 4 * i), static_cast<float>(v[i]));
}

TEST(ParamBlock, ReadsEveryVersion) {
  // MXB1: 11 values, voices 3 and 4 silent; MXB2: 19 values; MXB3: all 23.
  for (int count : {11, 19, 23}) {
    SCOPED_TRACE(count);
    const char* magic = count == 11 ? "MXB1" : count == 19 ? "MXB2" : "MXB3";
    std::vector<float> floats = ramp(count);
    MemoryStream s(block(magic, floats));
    ParamValues v = marker();
    ASSERT_EQ(state(&s, v, false), kResultOk);
    for (int i = 0; i < kParamCount; ++i) {
      // Values that an older block lacks come from the defaults. The Level default is 100 %, so an
      // 11-value block needs 0 for voices 3 and 4, or they would become audible.
      double expected = i < count ? floats[i] : defaults[i];
      if (count == 11 && (i == Voice3Level || i == Voice4Level)) expected = 0.0;
      EXPECT_EQ(v[i], expected) << i;
    }
    // A title block can follow directly, so reading must stop at byte 48, 80 or 96 for 11, 19 or
    // 23 values.
    EXPECT_EQ(s.position, 4 + 4 * count);  // exactly the block is consumed
  }
}

TEST(ParamBlock, RefusalsLeaveTheDestinationUntouched) {
  // The smallest float above 1, to show that the upper limit has no tolerance.
  const float above = std::nextafter(1.0f, 2.0f);
  struct Row {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  std::vector<float> good = ramp(23);
  // Changes one value of an otherwise good block, so a refusal can only come from that value.
  auto with = [&](int i, float x) {
    std::vector<float> f = good;
    f[static_cast<std::size_t>(i)] = x;
    return block("MXB3", f);
  };
  std::vector<unsigned char> truncated = block("MXB3", ramp(10));
  Row rows[] = {
      {"value just above 1", with(5, above)},
      {"NaN", with(0, std::numeric_limits<float>::quiet_NaN())},
      {"negative", with(22, -0.5f)},
      {"infinity", with(9, std::numeric_limits<float>::infinity())},
      {"unknown magic", block("MXB4", good)},
      {"other magic", block("XXXX", good)},
      {"ends after 10 floats", truncated},
      {"two-voice block with a value above 1",
       block("MXB1", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 2.0f})},
      {"four-voice block cut short", block("MXB2", ramp(18))},
      {"only part of the magic", {'M', 'X'}},
      {"empty", {}},
  };
  for (const Row& r : rows) {
    MemoryStream s(r.bytes);
    ParamValues v = marker();
    EXPECT_EQ(state(&s, v, false), kResultFalse) << r.what;
    // The bad value can be the last one, as in the two-voice row, so state has to check the whole
    // block before it writes to the destination.
    EXPECT_EQ(v, marker()) << r.what;
  }
  ParamValues v = marker();
  // A null stream gets kInvalidArgument, unlike a bad block, which gets kResultFalse.
  EXPECT_EQ(state(nullptr, v, false), kInvalidArgument);
  EXPECT_EQ(state(nullptr, v, true), kInvalidArgument);
  EXPECT_EQ(v, marker());
}

TEST(ParamBlock, AcceptsTheEdgesOfTheRange) {
  std::vector<float> f(23, 1.0f);
  f[0] = 0.0f;
  f[1] = -0.0f;
  MemoryStream s(block("MXB3", f));
  ParamValues v = marker();
  ASSERT_EQ(state(&s, v, false), kResultOk);
  EXPECT_EQ(v[0], 0.0);
  // This also holds for -0.0, so the test asks only that negative zero is accepted, not which sign
  // it keeps.
  EXPECT_EQ(v[1], 0.0);
  EXPECT_EQ(v[22], 1.0);
}

TEST(ParamBlock, StreamFailuresAndShortTransfers) {
  MemoryStream source;
  ParamValues written = defaults;
  ASSERT_EQ(state(&source, written, true), kResultOk);
  struct Row {
    int callsBeforeFault;
    int shortBy;
  } rows[] = {{0, 0}, {1, 0}, {-1, 1}};
  // The rows stand for a stream that fails at its first call, one that fails at its second, and
  // one that moves a byte less than asked while it reports success.
  for (const Row& r : rows) {
    MemoryStream s(source.data);
    s.callsBeforeFault = r.callsBeforeFault;
    s.shortBy = r.shortBy;
    ParamValues v = marker();
    EXPECT_EQ(state(&s, v, false), kResultFalse);
    EXPECT_EQ(v, marker());

    MemoryStream out;
    out.callsBeforeFault = r.callsBeforeFault;
    out.shortBy = r.shortBy;
    // Writing succeeds with one good call, so the whole block has to go out in a single write.
    // Reading fails in the same row because it needs a second call.
    EXPECT_EQ(state(&out, written, true), r.callsBeforeFault == 1 ? kResultOk : kResultFalse);
  }
  // A stream that reports success with an error code other than kResultOk still fails.
  MemoryStream s(source.data);
  s.callsBeforeFault = 0;
  // The stream's own code is not passed on; the caller gets kResultFalse.
  s.faultCode = Steinberg::kNotImplemented;
  ParamValues v = marker();
  EXPECT_EQ(state(&s, v, false), kResultFalse);
}

// The limit of 95 counts 16-bit units, not characters, so a surrogate pair takes two. Control
// characters and unpaired surrogates are refused, and an empty title is valid.
TEST(ProjectTitle, Validity) {
  struct Row {
    WideText title;
    bool valid;
  } rows[] = {
      {WideText(), true},
      {units16(95), true},
      {units16(96), false},
      {WideText{'a', 0x09, 'b'}, false},
      {WideText{'a', 0x7F}, false},
      {WideText{0x1F}, false},
      {WideText{'a', 0xD83D, 0xDE00}, true},  // a well-formed pair
      {WideText{'a', 0xD83D}, false},         // lone high surrogate at the end
      {WideText{0xD83D, 'a'}, false},         // high not followed by low
      {WideText{0xDE00, 'a'}, false},         // lone low surrogate
      {WideText{0xDE00, 0xD83D}, false},      // reversed pair
      {WideText{0xE9, 0x20AC, ' '}, true},
  };
  for (const Row& r : rows) EXPECT_EQ(validProjectTitle(r.title), r.valid) << r.title.size();
}

TEST(ProjectTitle, WriteFormats) {
  struct Row {
    WideText title;
    Steinberg::tresult result;
    std::size_t bytes;
  } rows[] = {
      {defaultTitle, kResultOk, 0},  // the default is not written
      {WideText(), kResultOk, 5},    // "MTL1" and 0
      {units16(95), kResultOk, 195},
      {units16(96), kResultFalse, 0},
      {WideText{'a', 0x09}, kResultFalse, 0},
      {WideText{'a', 0xD800}, kResultFalse, 0},
  };
  // The size is 5 bytes plus 2 per unit, so 95 units give 195. A refused title must leave the
  // stream empty, which means the check comes before the first write.
  for (const Row& r : rows) {
    MemoryStream s;
    EXPECT_EQ(writeProjectTitle(&s, r.title), r.result) << r.title.size();
    EXPECT_EQ(s.data.size(), r.bytes);
  }
  MemoryStream s;
  ASSERT_EQ(writeProjectTitle(&s, WideText{'V', 0x20AC}), kResultOk);
  // The byte after the magic counts units, not bytes. Each unit is stored low byte first, so
  // 0x20AC becomes AC 20.
  const std::vector<unsigned char> expected = {'M', 'T', 'L', '1', 2, 'V', 0, 0xAC, 0x20};
  EXPECT_EQ(s.data, expected);
  MemoryStream failing;
  failing.callsBeforeFault = 0;
  EXPECT_EQ(writeProjectTitle(&failing, units16(3)), kResultFalse);
  MemoryStream shortWrite;
  shortWrite.shortBy = 1;
  EXPECT_EQ(writeProjectTitle(&shortWrite, units16(3)), kResultFalse);
}

TEST(ProjectTitle, ReadsBackWhatWasWrittenAfterAParameterBlock) {
  for (const WideText& title :
       {WideText(), units16(95, 0x00E9), WideText{'L', 'e', 'a', 'd', 0xD83D, 0xDE00}, defaultTitle}) {
    MemoryStream s;
    ParamValues v = defaults;
    ASSERT_EQ(state(&s, v, true), kResultOk);
    ASSERT_EQ(writeProjectTitle(&s, title), kResultOk);
    // After the rewind, state reads the first 96 bytes and leaves the position at the title. For
    // the default title nothing follows, and the end of the stream reads as the default again.
    s.position = 0;
    ParamValues back = marker();
    ASSERT_EQ(state(&s, back, false), kResultOk);
    EXPECT_EQ(readProjectTitle(&s), title);
  }
}

TEST(ProjectTitle, BrokenBlocksReadAsPresets) {
  // The count n and the number of units really stored are separate arguments, so a row can
  // announce more than it holds.
  auto titleBlock = [](const char* magic, int n, std::size_t bodyUnits, Steinberg::char16 unit) {
    std::vector<unsigned char> b(magic, magic + 4);
    b.push_back(static_cast<unsigned char>(n));
    for (std::size_t k = 0; k < bodyUnits; ++k) {
      b.push_back(static_cast<unsigned char>(unit & 0xFF));
      b.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return b;
  };
  std::vector<std::vector<unsigned char>> rows = {
      {},                                // no title block at all
      titleBlock("MTL1", 96, 96, 'a'),   // too long
      titleBlock("MTL1", 4, 3, 'a'),     // truncated body
      titleBlock("MTL2", 2, 2, 'a'),     // unknown magic
      titleBlock("MTL1", 2, 2, 0x0009),  // invalid unit
      {'M', 'T', 'L'},                   // truncated head
  };
  for (const auto& bytes : rows) {
    MemoryStream s(bytes);
    // Whatever is wrong, the reader answers with the default title and gives no error.
    EXPECT_EQ(readProjectTitle(&s), defaultTitle) << bytes.size();
  }
  EXPECT_EQ(readProjectTitle(nullptr), defaultTitle);
  MemoryStream failing(titleBlock("MTL1", 1, 1, 'a'));
  failing.callsBeforeFault = 1;  // the body read fails
  EXPECT_EQ(readProjectTitle(&failing), defaultTitle);
}

}  // namespace
