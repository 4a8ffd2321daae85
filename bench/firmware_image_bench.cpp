#include <benchmark/benchmark.h>

#include <cstdint>

#include "firmware/firmware_image.h"
#include "resources/embedded_resources.h"

namespace {

// Loading the largest carried image (the GX485's, 271,788 bytes) is what the
// operator waits for between detection and the 7 s pause of every Download.
void BM_LoadLargestImage(benchmark::State& state)
{
    const quillon::EmbeddedResources resources;
    quillon::FirmwareImage image;
    image.bytes = quillon::allocateImageBuffer();
    constexpr std::int32_t kGx485 = 23;
    std::int32_t length = 0;
    for (auto _ : state) {
        length = quillon::loadFirmwareImage(kGx485, quillon::ConnectionMode::Usb, image, resources);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(image.bytes.get());
        benchmark::ClobberMemory();
    }
    if (length != 271788) {
        state.SkipWithError("the largest image did not load");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(length));
}
BENCHMARK(BM_LoadLargestImage);

} // namespace
