// The cost of an idle Sound Blaster target: a PC paced in real time (as without a sound device),
// the driver set up and its 50 Hz timer running the engine, nothing playing. Prints the share of
// one core the process used, from its CPU time over the wall time.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "editor/drivers/sb_driver.h"
#include "editor/host/sound/pc.h"

namespace {

double cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 10;
    bool sleep = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-sleep") == 0)
            sleep = false;
        else if (std::atof(argv[i]) > 0)
            seconds = std::atof(argv[i]);
        else {
            std::fprintf(stderr, "usage: idle_bench [seconds] [--no-sleep]\n");
            return 2;
        }
    }
    host::PcOptions o;
    o.audio = host::AudioMode::paced;
    o.sound = host::sound_settings_from_env();
    host::Pc pc(std::move(o));
    pc.machine().set_idle_sleep(sleep);
    drivers::SbDriver sb(pc.board());
    if (!sb.SB_SETUP(pc.environment())) return 1;
    sb.SB_SET_TIMER();
    pc.audio().start();
    // The set-up's writes and the first second of silence are not what an idle editor costs.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const uint64_t irq0 = pc.machine().timer_interrupts(), idle0 = pc.machine().idle_frames(),
                   frames0 = pc.machine().frames();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = cpu_seconds() - cpu0;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const uint64_t frames = pc.machine().frames() - frames0;
    const double idle_share =
        frames ? 100.0 * double(pc.machine().idle_frames() - idle0) / double(frames) : 0;
    std::printf(
        "idle Sound Blaster target, %s core, chip %s: %.2f %% of a core over %.1f s "
        "(%llu timer interrupts, chip asleep for %.0f %% of the frames)\n",
        host::core_name(pc.core()), sleep ? "sleeping while silent" : "run on every frame",
        100.0 * cpu / wall, wall,
        static_cast<unsigned long long>(pc.machine().timer_interrupts() - irq0), idle_share);
    sb.SB_STOP_TIMER();
    pc.audio().stop();
    return 0;
}
