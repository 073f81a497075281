#include <benchmark/benchmark.h>

#include <vector>

#include "editor/host/pds/card.h"
#include "editor/host/pds/console.h"
#include "editor/host/pds/testing.h"
#include "editor/link/pds_link.h"
#include "editor/ui/testing.h"

namespace {

std::vector<uint8_t> block(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 131 + 7);
    return b;
}

host::SteadyClock steady;

void send(benchmark::State& state, std::unique_ptr<host::ConsoleEnd> far)
{
    ui::TestUi t;
    host::Board board{steady};
    host::PdsCard card(std::move(far));
    card.attach(board.bus);
    pds::PdsLink link(board, t.ui);
    link.PDS_INIT();
    const auto data = block(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        if (link.PDS_OUTBLOCK(data) != 0) {
            state.SkipWithError("the link went down");
            break;
        }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The handshake itself: port accesses, the poll and the console's latch, nothing else.
void BM_OutBlockLocalConsole(benchmark::State& state)
{
    send(state, std::make_unique<host::LocalConsole>(steady));
}
BENCHMARK(BM_OutBlockLocalConsole)->Arg(1536)->Arg(65536);

// A real console process that promises to answer every byte at once: the card acknowledges
// each byte as it leaves, and only the console's promises come back.
void BM_OutBlockPdsConsole(benchmark::State& state)
{
    host::pdstest::ConsoleProcess console({"--log", "/dev/null"});
    send(state, std::make_unique<host::SocketConsole>(console.socket));
}
BENCHMARK(BM_OutBlockPdsConsole)
    ->Arg(1536)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same console writing its log ("byte NNNNNN = XX" a line) and the raw dump to files.
void BM_OutBlockPdsConsoleLogging(benchmark::State& state)
{
    host::pdstest::ConsoleProcess console;
    send(state, std::make_unique<host::SocketConsole>(console.socket));
}
BENCHMARK(BM_OutBlockPdsConsoleLogging)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

// A console that answers every byte itself (late by 0 ms, so never promised): one socket
// round trip per byte, the speed of two processes waking each other.
void BM_OutBlockPdsConsoleRoundTrip(benchmark::State& state)
{
    host::pdstest::ConsoleProcess console(
        {"--log", "/dev/null", "--ack", "late", "--delay-ms", "0"});
    send(state, std::make_unique<host::SocketConsole>(console.socket));
}
BENCHMARK(BM_OutBlockPdsConsoleRoundTrip)->Arg(1536)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
