// trako-render over a busy module: every one of the nine channels takes a new note on every row
// at speed 3, through 16 patterns (61 seconds a pass). Each figure is one run of the real
// program in a folder of its own, timed from outside; its peak memory is the child's maximum
// resident set.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/core/pattern_model.h"
#include "editor/drivers/image.h"
#include "editor/host/files/files.h"
#include "editor/targets/sb/sb_module.h"
#include "editor/ui/testing.h"

namespace {

namespace fs = std::filesystem;

targets::sb_patch tone()
{
    targets::sb_patch p;
    p.regs = {0x21, 0x21, 0x10, 0x00, 0xF3, 0xF3, 0x24, 0x24, 0x06, 0x00, 0x00};
    return p;
}

std::vector<uint8_t> busy_module()
{
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    pm.SET_CHANNELS(9);
    // The note field is 25 + (line * 7 + ch * 5 + i) % 48, so it stays within 25 to 72. Row 63 of
    // channel 8 in pattern 0 gives 481 % 48 = 1, hence 26. A step of 7 per row means that a
    // channel does not repeat its note on the next row.
    for (int i = 0; i < 16; ++i) {
        core::pattern* p = pm.APPEND_NEW_PATTERN();
        for (int line = 0; line < 64; ++line)
            for (int ch = 0; ch < 9; ++ch)
                p->at(line, ch) = {1, static_cast<uint8_t>(25 + (line * 7 + ch * 5 + i) % 48), 0,
                                   0};
        // Set after the note loops, because assigning a whole word there would overwrite the
        // effect.
        p->at(0, 0).fx = 15;
        p->at(0, 0).fxdata = 3;
    }
    pm.RESET_PATTLIST();
    // Starts at position 1 and so relies on RESET_PATTLIST leaving an entry at position 0.
    for (int i = 1; i < 16; ++i) pm.PATTLIST_INSERT(i, static_cast<int16_t>(i));
    auto seg = std::make_unique<drivers::Segment>();
    const targets::SbImage r =
        targets::SB_MAKE_MOD(*seg, targets::SB_IMAGE_MODULE, 0, pm, {tone()});
    // The segment is a fixed work area; only the first r.size bytes belong to the module.
    return std::vector<uint8_t>(seg->begin(), seg->begin() + r.size);
}

// Result of one child process. The code is its exit status, or -1 if it did not exit normally, for
// example when a signal ended it. CPU time can exceed wall time if the child uses several threads.
struct Run {
    double seconds = 0;  // wall time
    double cpu = 0;      // user and system time
    double peak_mb = 0;
    int code = -1;
};

// Forks, runs the renderer in the child and waits for it. The clock starts before the fork, so
// process start-up counts in the wall time.
Run run(const std::vector<std::string>& args)
{
    Run r;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(TRAKO_RENDER_BIN)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // execv takes no count and finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        // Its report goes nowhere: the figures are these.
        const int null = open("/dev/null", O_WRONLY);
        // Only standard output is redirected, so the child's error messages still reach the
        // terminal.
        if (null >= 0) dup2(null, 1);
        execv(TRAKO_RENDER_BIN, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which could otherwise print pending text twice.
        _exit(127);
    }
    int st = 0;
    rusage u{};
    // wait4 returns the usage of this one child, whereas RUSAGE_CHILDREN would add up the times of
    // earlier runs and keep their largest memory peak.
    wait4(pid, &st, 0, &u);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Linux gives ru_maxrss in kilobytes.
    r.peak_mb = double(u.ru_maxrss) / 1024.0;
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    r.cpu = secs(u.ru_utime) + secs(u.ru_stime);
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 60;
    bool memory = false;
    for (int i = 1; i < argc; ++i) {
        // The module alone, to profile a render of it.
        if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
            std::string error;
            if (host::save_file(argv[i + 1], busy_module(), error)) return 0;
            std::fprintf(stderr, "render_bench: %s\n", error.c_str());
            return 1;
        }
        // atof returns 0 for text that is no number, so unknown words, a zero length and --module
        // without a file name all end in the usage message and status 2.
        if (std::strcmp(argv[i], "--memory") == 0)
            memory = true;
        else if (std::atof(argv[i]) > 0)
            seconds = std::atof(argv[i]);
        else {
            std::fprintf(stderr,
                         "usage: render_bench [seconds] | render_bench --memory | render_bench "
                         "--module FILE\n");
            return 2;
        }
    }
    // The process id keeps benchmarks that run at the same moment out of each other's folders.
    const fs::path dir = fs::temp_directory_path() / ("render_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string mod = (dir / "BUSY.MOD").string();
    std::string error;
    if (!host::save_file(mod, busy_module(), error)) {
        std::fprintf(stderr, "render_bench: %s\n", error.c_str());
        return 1;
    }
    const std::string out = (dir / "mix.wav").string(), stems = (dir / "stems").string();
    int rc = 0;
    // Speed is sound over wall time: 60 s rendered in 2 s shows as 30x. A failed run sets the
    // final exit status to 1, but the remaining runs still take place.
    auto report = [&](const char* what, const Run& r, double sound) {
        std::printf(
            "%-28s %6.2f s (CPU %6.2f s) for %5.0f s of sound (%4.0fx real time), "
            "peak %5.1f MB\n",
            what, r.seconds, r.cpu, sound, sound / r.seconds, r.peak_mb);
        if (r.code != 0) rc = 1;
    };
    if (!memory) {
        const std::string secs = std::to_string(seconds);
        // At 61 seconds a pass, 100 loops come to 6100 seconds, more than the default minute or
        // the hour used with --memory.
        const Run mix = run({mod, out, "--core", "nuked", "--seconds", secs, "--loops", "100"});
        report("one mix (nuked)", mix, seconds);
        const Run st = run({mod, "--stems", stems, "--seconds", secs, "--loops", "100"});
        report("--stems (mix and 9 stems)", st, seconds);
        const Run st_flac =
            run({mod, "--stems", stems, "--format", "flac", "--seconds", secs, "--loops", "100"});
        report("--stems --format flac", st_flac, seconds);
        std::printf(
            "stems against one mix: %.2fx the wall time, %.2fx the CPU time (goal: within "
            "1.3x)\n",
            st.seconds / mix.seconds, st.cpu / mix.cpu);
    } else {
        // The same two renders at 60 times the length: a peak that rises from the minute to the
        // hour shows memory growing with the duration.
        for (const double s : {60.0, 3600.0}) {
            const std::string secs = std::to_string(s);
            report(s < 100 ? "one minute, mix" : "one hour, mix",
                   run({mod, out, "--seconds", secs, "--loops", "100"}), s);
            report(s < 100 ? "one minute, --stems flac" : "one hour, --stems flac",
                   run({mod, "--stems", stems, "--format", "flac", "--seconds", secs, "--loops",
                        "100"}),
                   s);
        }
        std::printf("goal: flat, under 32 MB\n");
    }
    fs::remove_all(dir);
    return rc;
}
