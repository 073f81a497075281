#include "tools/trako-render/render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "editor/core/pattern.h"
#include "editor/drivers/sb_driver.h"
#include "editor/host/sound/audio.h"
#include "editor/host/sound/machine.h"
#include "editor/host/sound/pc.h"
#include "editor/host/sound/wav.h"
#include "editor/targets/sb/sb_module.h"

namespace trako_render {

namespace {

// Rendering goes in blocks this small, so a song's end is cut within 1 ms.
constexpr size_t BLOCK = 32;

// Sits in the timer vector in front of the driver's handler and watches for the song's end: a
// pattern starting at a list entry that already played.
struct SongWatch {
    drivers::SbDriver* sb = nullptr;
    host::InterruptVector inner{};
    std::vector<bool> played = std::vector<bool>(65536, false);
    std::atomic<bool> ended{false};
    std::atomic<uint64_t> ticks{0};

    static void handler(void* ctx)
    {
        auto* w = static_cast<SongWatch*>(ctx);
        w->inner.fn(w->inner.ctx);
        w->ticks.fetch_add(1, std::memory_order_relaxed);
        drivers::SbDriver& sb = *w->sb;
        // The tick that read the first row of a pattern.
        if (sb.CV_PLAYING && sb.CV_PATCNT == drivers::SbDriver::rows_in_pattern &&
            sb.CV_COUNT == sb.CV_SPEED) {
            const uint16_t e = sb.SB_PLIDX();
            if (w->played[e]) {
                w->ended.store(true);
                sb.SB_STOP();
            } else {
                w->played[e] = true;
            }
        }
    }
};

host::PcOptions pc_options(const host::SoundSettings& sound, bool play)
{
    host::PcOptions o;
    o.sound = sound;
    if (play) o.audio = host::AudioMode::device;
    return o;
}

// A headless PC of its own with the driver on it, playing seg; with play, its audio output is
// the device.
struct Player {
    host::Pc pc;
    host::VectorTable& ivt = pc.ivt();
    host::SoundMachine& machine = pc.machine();
    drivers::SbDriver sb{pc.board()};
    SongWatch watch;

    Player(const drivers::Segment& seg, const host::SoundSettings& sound, bool play = false)
        : pc(pc_options(sound, play))
    {
        sb.SB_SETUP(pc.environment());
        sb.SB_SET_TIMER();
        watch.sb = &sb;
        watch.inner = ivt.get(8);
        ivt.set(8, {&SongWatch::handler, &watch});
        sb.SB_INIT(seg, 0);
        // Up to the first tick, which reads the first row: the sound starts there.
        while (watch.ticks.load() == 0) machine.skip(1);
    }
    ~Player()
    {
        ivt.set(8, watch.inner);
        sb.SB_STOP();
    }
};

uint16_t list_entries(const drivers::Segment& seg)
{
    const uint16_t plist = drivers::rd16(seg, drivers::hdr_plist);
    uint16_t n = 0;
    while (n < 0xFFFF && drivers::rd8(seg, static_cast<uint16_t>(plist + n)) != 0xFF) ++n;
    return n;
}

bool parse_seconds(const char* s, double& out)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s, &end);
    if (errno != 0 || end == s || *end != 0 || !std::isfinite(v) || v <= 0 || v > MAX_SECONDS)
        return false;
    out = v;
    return true;
}

// True when both names reach one existing file.
bool same_file(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

std::string usage()
{
    return "Usage: trako-render MODULE.MOD OUT.wav [--seconds N] [--core nuked|dosbox]\n"
           "       trako-render MODULE.MOD --play [--seconds N] [--core nuked|dosbox]\n"
           "Plays a Sound Blaster module saved by trako into a WAV file (16-bit mono, 44100 Hz)\n"
           "or on the audio device, until the song ends (the first return to a pattern-list\n"
           "entry already played) or for N seconds.\n"
           "  --seconds N   stop after N seconds (at most 86400); without it, a song that never\n"
           "                ends is stopped after 1800 seconds\n"
           "  --core C      the OPL2 emulator: nuked (accurate, the default) or dosbox (fast);\n"
           "                the environment variable TRAKO_OPL sets the default\n"
           "  --play        play on the audio device instead of writing a file\n"
           "  --help        this text\n";
}

bool parse_args(int argc, char** argv, Options& o, std::string& error)
{
    o = Options{};
    o.sound = host::sound_settings_from_env();
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--play") {
            o.play = true;
        } else if (a == "--seconds" || a == "--core") {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            const char* v = argv[++i];
            if (a == "--seconds") {
                if (!parse_seconds(v, o.seconds)) {
                    error =
                        std::string(
                            "--seconds wants a number of seconds above 0 and up to 86400, not \"") +
                        v + "\"";
                    return false;
                }
            } else if (!host::parse_core(v, o.sound.core)) {
                error = std::string("--core is nuked or dosbox, not \"") + v + "\"";
                return false;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else {
            names.push_back(a);
        }
    }
    if (o.help) return true;
    const size_t want = o.play ? 1 : 2;
    if (names.size() != want) {
        error = o.play ? "--play takes the module file alone"
                       : "a module file and an output file are needed";
        return false;
    }
    o.module = names[0];
    if (!o.play) o.out = names[1];
    return true;
}

bool load_module(const std::string& path, drivers::Segment& seg, std::string& error)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // One byte more than fits, to tell a file too big for the buffer.
    std::vector<uint8_t> data(targets::SB_MODBUF_SIZE + 1);
    errno = 0;
    const size_t got = std::fread(data.data(), 1, data.size(), f);
    const bool failed = std::ferror(f) != 0;
    const int read_errno = errno;
    std::fclose(f);
    if (failed) {
        error = "cannot read " + path +
                (read_errno != 0 ? std::string(": ") + std::strerror(read_errno) : std::string());
        return false;
    }
    data.resize(got);
    if (data.size() >= 8 && std::memcmp(data.data(), "VELK", 4) == 0 &&
        std::memcmp(data.data(), targets::SB_MAGIC, 8) != 0) {
        const std::string tag(data.begin() + 4, data.begin() + 8);
        for (int t = 0; t < core::MOD_TYPE_COUNT; ++t)
            if (tag == core::HEAD_TYPES[t]) {
                error = path + " is a " + core::MOD_TYPES[t] +
                        " module; trako-render plays Sound Blaster modules";
                return false;
            }
    }
    if (data.size() < 8 || std::memcmp(data.data(), targets::SB_MAGIC, 8) != 0) {
        error = path + " is not a Sound Blaster module (no \"VELKSBla\" at its start)";
        return false;
    }
    targets::SbLoaded parsed;
    std::string why;
    if (!targets::SB_PARSE_MODULE(data, nullptr, 9, parsed, why)) {
        if (!why.empty() && why.back() == '\n') why.pop_back();
        for (char& c : why)
            if (c == '\n') c = ' ';
        error = path + ": " + why;
        return false;
    }
    if (parsed.list.empty()) {
        error = path + ": the pattern list is empty, there is nothing to play";
        return false;
    }
    seg.fill(0);
    std::memcpy(seg.data(), data.data(), data.size());
    return true;
}

bool render(const drivers::Segment& seg, const host::SoundSettings& sound, double limit_seconds,
            const Sink& sink, const ProgressFn& progress, Outcome& outcome, std::string& error)
{
    auto player = std::make_unique<Player>(seg, sound);
    const uint64_t limit = static_cast<uint64_t>(limit_seconds * sound.rate + 0.5);
    const uint16_t entries = list_entries(seg);
    const uint64_t progress_every = static_cast<uint64_t>(sound.rate) / 4;
    int16_t buf[BLOCK];
    outcome = Outcome{};
    uint64_t next_progress = 0;
    while (outcome.frames < limit) {
        if (player->watch.ended.load()) {
            outcome.song_ended = true;
            break;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(BLOCK, limit - outcome.frames));
        player->machine.render(buf, n);
        if (!sink(buf, n)) {
            error = "the output could not be written";
            return false;
        }
        outcome.frames += n;
        if (progress && outcome.frames >= next_progress) {
            next_progress += progress_every;
            progress({double(outcome.frames) / sound.rate, player->sb.SB_PLIDX(), entries});
        }
    }
    if (!outcome.song_ended && player->watch.ended.load()) outcome.song_ended = true;
    return true;
}

namespace {

void show_progress(std::FILE* err, const Progress& p)
{
    std::fprintf(err, "\r  %7.1f s   pattern-list entry %u of %u   ", p.seconds, p.entry + 1u,
                 unsigned(p.entries));
    std::fflush(err);
}

int play_on_device(const drivers::Segment& seg, const Options& o, double limit, std::FILE* out,
                   std::FILE* err, bool tty)
{
    Player player(seg, o.sound, true);
    host::AudioOut& audio = player.pc.audio();
    if (!audio.start()) {
        audio.stop();
        std::fprintf(err, "trako-render: no audio device to play on (write a WAV file instead)\n");
        return 1;
    }
    const uint16_t entries = list_entries(seg);
    const uint64_t limit_frames = static_cast<uint64_t>(limit * o.sound.rate);
    while (!player.watch.ended.load() && player.machine.frames() < limit_frames) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (tty)
            show_progress(err, {double(player.machine.frames()) / o.sound.rate,
                                player.sb.SB_PLIDX(), entries});
    }
    audio.stop();
    if (tty) std::fputc('\n', err);
    std::fprintf(out, "%s: played %.2f seconds%s\n", o.module.c_str(),
                 double(player.machine.frames()) / o.sound.rate,
                 player.watch.ended.load() ? " (end of the song)" : "");
    return 0;
}

}  // namespace

int run(int argc, char** argv, std::FILE* out, std::FILE* err)
{
    Options o;
    std::string error;
    if (!parse_args(argc, argv, o, error)) {
        std::fprintf(err, "trako-render: %s\n%s", error.c_str(), usage().c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(usage().c_str(), out);
        return std::fflush(out) == 0 ? 0 : 1;
    }
    if (!o.play && same_file(o.module, o.out)) {
        std::fprintf(
            err, "trako-render: %s is the module itself; the WAV file needs a name of its own\n",
            o.out.c_str());
        return 2;
    }
    auto seg = std::make_unique<drivers::Segment>();
    if (!load_module(o.module, *seg, error)) {
        std::fprintf(err, "trako-render: %s\n", error.c_str());
        return 1;
    }
    const double limit = o.seconds > 0 ? o.seconds : DEFAULT_LIMIT_SECONDS;
    const bool tty = isatty(fileno(err)) != 0;
    if (o.play) return play_on_device(*seg, o, limit, out, err, tty);

    host::WavWriter wav;
    if (!wav.open(o.out, o.sound.rate, 1)) {
        std::fprintf(err, "trako-render: %s\n", wav.error().c_str());
        return 1;
    }
    Outcome result;
    const bool ok = render(
        *seg, o.sound, limit, [&](const int16_t* s, size_t n) { return wav.write(s, n); },
        tty ? ProgressFn([&](const Progress& p) { show_progress(err, p); }) : ProgressFn(), result,
        error);
    if (tty) std::fputc('\n', err);
    if (!ok || !wav.finish()) {
        std::fprintf(err, "trako-render: %s\n",
                     !wav.error().empty() ? wav.error().c_str() : error.c_str());
        return 1;
    }
    const double secs = double(result.frames) / o.sound.rate;
    std::fprintf(out, "%s: %.2f seconds%s (%s core)\n", o.out.c_str(), secs,
                 result.song_ended ? ", to the end of the song"
                                   : (o.seconds > 0 ? "" : ", stopped: the song had not ended"),
                 host::core_name(o.sound.core));
    return std::fflush(out) == 0 ? 0 : 1;
}

}  // namespace trako_render
