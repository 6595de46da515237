/*
 * Obtains meter messages from the host and packs four voice levels into one 64-bit word. Packing
 * takes 16 bits per voice, and unpackMeter reverses it for one voice at a time.
 */
#include "module/messages.h"

namespace mirravox {

using namespace Steinberg;

Vst::IHostApplication* meterHost(FUnknown* context) noexcept {
  if (!context) return nullptr;
  void* host = nullptr;
  if (context->queryInterface(Vst::IHostApplication_iid, &host) != kResultOk) return nullptr;
  return static_cast<Vst::IHostApplication*>(host);
}

Vst::IMessage* meterMessage(Vst::IHostApplication* host, const char* id) noexcept {
  if (!host) return nullptr;
  void* made = nullptr;
  // The message id serves as both class and interface id.
  TUID cid;
  // createInstance takes non-const ids, hence the local copy.
  for (int k = 0; k < 16; ++k) cid[k] = Vst::IMessage_iid[k];
  if (host->createInstance(cid, cid, &made) != kResultOk || !made) return nullptr;
  auto* message = static_cast<Vst::IMessage*>(made);
  message->setMessageID(id);
  return message;
}

std::uint64_t packMeters(const float level[4]) noexcept {
  std::uint64_t packed = 0;
  for (int k = 0; k < 4; ++k) {
    // 65535 / 4 is 16383.75, and the 0.5 rounds to nearest: level 1.0 gives 16384, which unpacks
    // to about 1.000015. Negative levels and NaN fail both comparisons and stay 0.
    const float scaled = level[k] * 16383.75f + 0.5f;
    std::uint64_t q = 0;
    if (scaled >= 65535.0f) {
      q = 65535;
    } else if (scaled > 0.0f) {
      q = static_cast<std::uint64_t>(scaled);
    }
    packed |= q << (16 * k);
  }
  return packed;
}

double unpackMeter(std::uint64_t packed, int voice) noexcept {
  const auto q = static_cast<double>((packed >> (16 * voice)) & 0xFFFF);
  return q * (4.0 / 65535.0);
}

}  // namespace mirravox
