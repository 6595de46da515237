// Chooses the voice engine's path for a whole test program from MIRRAVOX_ENGINE_PATH ("sse2" or
// "avx2"; unset: the widest the processor runs) and says which one ran. Programs that link this file
// are registered once per path.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/engine.h"

namespace {

class EnginePathEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* wanted = std::getenv("MIRRAVOX_ENGINE_PATH");
    const bool sse2 = wanted && std::strcmp(wanted, "sse2") == 0;
    mirravox::Engine::limitPath(sse2 ? mirravox::Engine::Path::Sse2 : mirravox::Engine::Path::Avx2);
    const bool avx2 = !sse2 && mirravox::Engine::avx2Supported();
    std::printf("voice engine path: %s%s\n", avx2 ? "AVX2 + FMA (four lanes)" : "SSE2 (two lanes)",
                !sse2 && !avx2 ? ", as this processor has no AVX2 and FMA" : "");
    ::testing::Test::RecordProperty("engine_path", avx2 ? "avx2" : "sse2");
  }
};

const auto* registered = ::testing::AddGlobalTestEnvironment(new EnginePathEnvironment);

}  // namespace
