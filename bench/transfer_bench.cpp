#include <benchmark/benchmark.h>

#include "tests/support/dialog_harness.h"

namespace quillon {
namespace {

// The updater's own cost of sending the largest image (983 frames) to an
// emulated logger, on virtual time: everything but the wire and the pauses
// (the whole Download, detection and bootloader entry included).
void BM_UsbTransferOfTheLargestImage(benchmark::State& state)
{
    const LoggerProfile profile = loggerOf("GX485", "3.40");
    for (auto _ : state) {
        DialogHarness h(profile);
        h.download();
        if (!h.logger.verdict().intact) {
            state.SkipWithError("the image did not arrive intact");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * 271788);
}
BENCHMARK(BM_UsbTransferOfTheLargestImage)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillon
