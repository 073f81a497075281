/*
 * Turns a command line into one run: a module is loaded and played, and its sound goes to a mix
 * file, to one file per channel as well, or to the audio device. The arguments are checked before
 * the module is loaded, while the stem names wait for it because they depend on its type. During a
 * render to files, a callback receives the sound block by block and passes it to the open outputs.
 * Those kept are all finished before the first is committed, and an early return discards them
 * together with a folder made for the run.
 */
#include "tools/trako-render/render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tools/common/safe_file.h"

namespace trako_render {

namespace {

// The tools wait for a pipe's reader, and a signal removes what is half written.
constexpr safefile::SaveOptions kToolSave{true, false};

// Takes the whole string as a number or refuses it, leaving out as it was. errno is cleared first
// because strtod does not reset it, end == s catches text without a number, and *end a tail such
// as the x of 12x. strtod also reads inf and nan, hence the isfinite test. lo_open excludes the
// lower bound itself: 0 is refused for --seconds and accepted for --fade.
bool parse_number(const char* s, double lo, double hi, bool lo_open, double& out)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s, &end);
    if (errno != 0 || end == s || *end != 0 || !std::isfinite(v) || v < lo ||
        (lo_open && v == lo) || v > hi)
        return false;
    out = v;
    return true;
}

// The whole-string rule of parse_number, for integers. Base 10 is fixed, so 0x10 is refused at its
// x, as is 1.5 at its point; both bounds are allowed values.
bool parse_int(const char* s, long lo, long hi, long& out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (errno != 0 || end == s || *end != 0 || v < lo || v > hi) return false;
    out = v;
    return true;
}

// The module's file name without its folder and extension: the stems are named after it.
std::string base_name(const std::string& path)
{
    std::string n =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    // Only the last extension goes: songs/a.b.mod gives a.b. A dot in first place is kept, so .mod
    // stays .mod, and a path ending in a slash leaves an empty name, for which module stands in.
    const size_t dot = n.find_last_of('.');
    if (dot != std::string::npos && dot > 0) n.resize(dot);
    return n.empty() ? std::string("module") : n;
}

std::string join(const std::string& dir, const std::string& name)
{
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// True when both names reach one existing file.
bool same_file(const std::string& a, const std::string& b)
{
    struct stat sa {};
    return ::stat(a.c_str(), &sa) == 0 && safefile::same_file(sa, b);
}

void show_progress(std::FILE* err, const render::Progress& p, int loops)
{
    std::fprintf(err, "\r  %7.1f s", p.seconds);
    if (p.total_seconds > 0) std::fprintf(err, " of %.1f", p.total_seconds);
    std::fprintf(err, "   pattern-list entry %u of %u", p.entry + 1u, unsigned(p.entries));
    if (loops > 1) std::fprintf(err, "   pass %d of %d", p.pass, loops);
    std::fputs("   ", err);
    std::fflush(err);
}

}  // namespace

// The limits in this text and in the messages of parse_args are typed in, not built from MIN_RATE,
// MAX_RATE and the render constants, so a changed limit has to be changed there too.
std::string usage()
{
    return "Usage: trako-render MODULE.MOD OUT.wav|OUT.flac [options]\n"
           "       trako-render MODULE.MOD --stems DIR [OUT.wav|OUT.flac] [options]\n"
           "       trako-render MODULE.MOD --play [--seconds N] [--loops N] [--core C]\n"
           "Plays a module saved by trako into a sound file (16-bit mono), into one file per\n"
           "channel beside the mix, or on the audio device, until the song ends (the first return\n"
           "to a pattern-list entry already played) or for N seconds. It plays modules of\n"
           "these targets: " +
           render::rendering_targets() +
           ";\n"
           "the Sound Blaster's on the emulated OPL2, the others on the emulated\n"
           "UltraSound (its samples uploaded from the file; the hand-helds through their\n"
           "emulation), as in trako.\n"
           "  --stems DIR   also one file per pattern column in DIR (made if missing): NAME-01\n"
           "                ... NAME-09 (Sound Blaster), NAME-14 (UltraSound), NAME-04\n"
           "                (hand-helds), NAME being the module's file name; each is its channel\n"
           "                alone with the whole song's timing; the mix goes to OUT, or NAME.wav\n"
           "                in DIR. Sound Blaster: in percussion mode the five drums sound on FM\n"
           "                channels 6-8 (columns 3-1) whichever column strikes them: they go to\n"
           "                NAME-drums, made only when the song turns percussion mode on; the\n"
           "                stems come from the Nuked core's channel outputs (the dosbox core\n"
           "                gives only the mix, so --stems always renders with nuked). UltraSound\n"
           "                and hand-helds: each column's voice taken inside the GF1 model. The\n"
           "                stems add up to the mix within a few steps of 32768 (the resampler's\n"
           "                rounding; exactly at the UltraSound's 44100) except where the mix is\n"
           "                clamped to 16 bits.\n"
           "  --format F    wav or flac (16-bit, through libsndfile); without it the output's\n"
           "                extension chooses (.flac: FLAC), otherwise WAV\n"
           "  --rate R      the sampling rate: 44100 (the default) or any from 8000 to 192000;\n"
           "                49716 is the OPL2's own rate, 44100 the UltraSound's at 14 voices\n"
           "  --loops N     play the song N times through (1 to 100, default 1)\n"
           "  --fade S      fade out over the last S seconds of the render (default 0)\n"
           "  --seconds N   stop after N seconds (at most 86400); without it, a song that never\n"
           "                ends is stopped after 1800 seconds a pass\n"
           "  --core C      the OPL2 emulator: nuked (accurate, the default) or dosbox (fast);\n"
           "                the environment variable TRAKO_OPL sets the default\n"
           "  --gb-packed   the module (Gameboy or Talisand) was saved with \"Save Gameboy\n"
           "                module\" (the Gameboy crunched format, which the file does not "
           "record)\n"
           "  --positions   print one line \"ENTRY ROW\" on the standard output for each row\n"
           "                played (the pattern-list entry from 0, the row from 0)\n"
           "  --play        play on the audio device instead of writing a file\n"
           "  --help        this text\n"
           "Examples:\n"
           "  trako-render SONG.MOD song.flac --loops 2 --fade 5\n"
           "  trako-render SONG.MOD --stems stems/   (stems/SONG.wav, stems/SONG-01.wav ...)\n"
           "  trako-render TUNE.GBM tune.wav --gb-packed\n";
}

// Collects options and bare names in one loop and judges their combination only afterwards, so
// they may come in any order. When an option with a value is repeated, the last value counts.
bool parse_args(int argc, char** argv, Options& o, std::string& error)
{
    o = Options{};
    o.settings.core = host::sound_settings_from_env().core;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
            continue;
        }
        if (a == "--play") {
            o.play = true;
            continue;
        }
        if (a == "--gb-packed") {
            o.gb_packed = true;
            continue;
        }
        if (a == "--positions") {
            o.settings.positions = true;
            continue;
        }
        // An option listed here needs its own branch below: whatever no branch names falls through
        // to the last one and is read as a --core value.
        static const char* const with_value[] = {"--seconds", "--core",  "--stems", "--format",
                                                 "--rate",    "--loops", "--fade"};
        bool takes = false;
        for (const char* w : with_value) takes = takes || a == w;
        if (takes) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            const char* v = argv[++i];
            const std::string quoted = std::string(" \"") + v + "\"";
            double d = 0;
            long n = 0;
            if (a == "--seconds") {
                if (!parse_number(v, 0, render::MAX_SECONDS, true, d)) {
                    error =
                        "--seconds wants a number of seconds above 0 and up to 86400, not" + quoted;
                    return false;
                }
                o.settings.seconds = d;
            } else if (a == "--fade") {
                if (!parse_number(v, 0, render::MAX_SECONDS, false, d)) {
                    error = "--fade wants a number of seconds from 0 up to 86400, not" + quoted;
                    return false;
                }
                o.settings.fade = d;
            } else if (a == "--loops") {
                if (!parse_int(v, 1, render::MAX_LOOPS, n)) {
                    error = "--loops wants a whole number from 1 to 100, not" + quoted;
                    return false;
                }
                o.settings.loops = static_cast<int>(n);
            } else if (a == "--rate") {
                if (!parse_int(v, MIN_RATE, MAX_RATE, n)) {
                    error =
                        "--rate wants a sampling rate in Hz from 8000 to 192000 (44100, or "
                        "49716 for the OPL2's own), not" +
                        quoted;
                    return false;
                }
                o.settings.rate = static_cast<int>(n);
            } else if (a == "--format") {
                if (!render::parse_format(v, o.format)) {
                    error = "--format is wav or flac, not" + quoted;
                    return false;
                }
                o.format_given = true;
            } else if (a == "--stems") {
                // An empty folder name would look like no --stems at all, since the code below
                // tests stems_dir for being empty.
                if (!*v) {
                    error = "--stems needs a folder";
                    return false;
                }
                o.stems_dir = v;
            } else if (!host::parse_core(v, o.settings.core)) {
                error = "--core is nuked or dosbox, not" + quoted;
                return false;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else {
            // A lone - is not taken for an option, its size being 1, and lands here as a file
            // name.
            names.push_back(a);
        }
    }
    // Help needs no file names, so it leaves before they are counted; a bad option anywhere on the
    // line has still failed by now.
    if (o.help) return true;
    if (o.play) {
        if (names.size() != 1 || !o.stems_dir.empty()) {
            error = "--play takes the module file alone";
            return false;
        }
        if (o.settings.positions) {
            error = "--positions goes with a render to a file, not with --play";
            return false;
        }
        o.module = names[0];
        return true;
    }
    const bool stems = !o.stems_dir.empty();
    // With --stems one or two names will do, as the mix has a default place in the stems folder;
    // without it exactly two are needed.
    if (names.empty() || names.size() > 2 || (!stems && names.size() != 2)) {
        error = stems ? "--stems takes a module file and at most one output file"
                      : "a module file and an output file are needed";
        return false;
    }
    o.module = names[0];
    if (names.size() == 2) o.out = names[1];
    o.settings.stems = stems;
    // Placed after the loop so that it overrides --core and the environment alike: the stems are
    // made from channel outputs that the dosbox core does not give.
    if (stems) o.settings.core = host::OplCore::nuked;
    if (!o.format_given && !o.out.empty()) render::format_of_name(o.out, o.format);
    return true;
}

namespace {

struct Output {
    std::string path;
    render::AudioFile file;
};

// Everything one render writes, put in place together or not at all.
class Outputs {
public:
    ~Outputs() { drop(); }

    // Makes the stems folder when it is missing (one level); false with the message.
    bool make_folder(const std::string& dir, std::string& error)
    {
        // A folder that already exists is used but not entered in made_, so a failed run does not
        // try to remove it.
        struct stat st {};
        if (::stat(dir.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return true;
            error = dir + " is not a folder";
            return false;
        }
        // Slashes at the end are cut, except for a lone /, so that mkdir, rmdir and the signal
        // list all use one spelling: stems// becomes stems.
        std::string d = dir;
        while (d.size() > 1 && d.back() == '/') d.pop_back();
        if (::mkdir(d.c_str(), 0777) != 0) {
            error = "cannot make the folder " + dir + ": " + std::strerror(errno);
            return false;
        }
        // The folder is noted for removal by a signal. If that cannot be done it is removed again
        // at once, because an interrupted run would leave it behind.
        if (!safefile::note_temporary(d, true)) {
            ::rmdir(d.c_str());
            error = "cannot make the folder " + dir + ": " + std::strerror(EMFILE);
            return false;
        }
        made_ = d;
        return true;
    }

    // The pointer stays good while more outputs are added: the vector may move its unique_ptrs,
    // but the Output objects stay where they are. They belong to this class and die with it.
    Output* add(const std::string& path)
    {
        all_.push_back(std::make_unique<Output>());
        all_.back()->path = path;
        return all_.back().get();
    }

    const std::vector<std::unique_ptr<Output>>& all() const { return all_; }

    // Drops every file (and the folder made for them): nothing of a failed render stays.
    void drop()
    {
        // The files go first, since rmdir removes only an empty folder.
        for (auto& o : all_) o->file.discard();
        if (!made_.empty()) {
            ::rmdir(made_.c_str());
            safefile::note_temporary(made_, false);
            made_.clear();
        }
    }

    // The folder made stays from now on.
    void keep_folder()
    {
        // With made_ emptied, the drop() run by the destructor no longer removes the folder.
        if (!made_.empty()) safefile::note_temporary(made_, false);
        made_.clear();
    }

private:
    std::vector<std::unique_ptr<Output>> all_;
    std::string made_;
};

}  // namespace

// Returns early on failure and leaves the cleaning up to the destructor of outputs. Status 2
// covers a bad command line and an output that is the module itself; failures in loading, playing
// or writing give 1.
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
        return safefile::finish_report(out, err, "trako-render", 0);
    }
    const bool stems = o.settings.stems;
    const std::string name = base_name(o.module);
    const std::string ext = render::format_extension(o.format);
    std::string mix_path = o.out;
    if (mix_path.empty() && stems) mix_path = join(o.stems_dir, name + ext);
    std::vector<std::string> stem_paths;

    render::Module m;
    // Checked before anything is opened for writing, because an output committed over the module
    // would destroy the user's source.
    if (!o.play) {
        for (const std::string& p : {mix_path}) {
            if (same_file(o.module, p)) {
                std::fprintf(err,
                             "trako-render: %s is the module itself; the output needs a name of "
                             "its own\n",
                             p.c_str());
                return 2;
            }
        }
    }
    if (!render::load_module(o.module, m, error, o.gb_packed)) {
        std::fprintf(err, "trako-render: %s\n", error.c_str());
        return 1;
    }
    const std::vector<std::string> stem_names = render::stem_names(m.type);
    if (stems) {
        for (const std::string& s : stem_names) {
            stem_paths.push_back(join(o.stems_dir, name + "-" + s + ext));
            if (same_file(o.module, stem_paths.back())) {
                std::fprintf(err,
                             "trako-render: %s is the module itself; the stems need names of "
                             "their own\n",
                             stem_paths.back().c_str());
                return 2;
            }
        }
    }
    const int loops = o.settings.loops;
    const bool tty = isatty(fileno(err)) != 0;
    if (o.play) {
        // Without --seconds the limit grows with the passes up to a ceiling: at 1800 seconds a
        // pass, 2 loops give 3600, while 100 loops would give 180000 and are held at 86400.
        const double limit =
            o.settings.seconds > 0
                ? o.settings.seconds
                : std::min(render::DEFAULT_LIMIT_SECONDS * loops, render::MAX_SECONDS);
        render::Outcome r;
        const bool ok = render::play_live(m, o.settings, limit,
                                          tty ? render::ProgressFn([&](const render::Progress& p) {
                                              show_progress(err, p, loops);
                                          })
                                              : render::ProgressFn(),
                                          r, error);
        if (tty) std::fputc('\n', err);
        if (!ok) {
            std::fprintf(err, "trako-render: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(out, "%s: played %.2f seconds%s\n", o.module.c_str(),
                     double(r.frames) / o.settings.rate, r.song_ended ? " (end of the song)" : "");
        return safefile::finish_report(out, err, "trako-render", 0);
    }

    // A signal removes the half-written files and the folder made for them.
    safefile::remove_temporaries_on_signal();
    Outputs outputs;
    if (stems && !outputs.make_folder(o.stems_dir, error)) {
        std::fprintf(err, "trako-render: %s\n", error.c_str());
        return 1;
    }
    // The mix must be added first: the loops below take index 0 as the mix and index i as stem i -
    // 1.
    Output* mix = outputs.add(mix_path);
    std::vector<Output*> stem_out;
    for (const std::string& p : stem_paths) stem_out.push_back(outputs.add(p));
    // All files are opened before the first sound is rendered, so a bad path is reported at once
    // and not after a long render.
    for (const auto& f : outputs.all())
        if (!f->file.open(f->path, o.format, o.settings.rate, kToolSave)) {
            std::fprintf(err, "trako-render: %s\n", f->file.error().c_str());
            return 1;
        }

    // How far the stems' sum strays from the mix, where the mix is not clamped.
    int max_error = 0;
    uint64_t clamped = 0;
    // Writes one block: its rows to the report stream, then the samples to the mix and the stems,
    // which come in the order of stem_out. A failed write returns false, and failure() later looks
    // for the reason in the file object.
    const auto sink = [&](const render::Block& b) {
        for (const render::Row& r : b.rows) std::fprintf(out, "%u %u\n", r.entry, unsigned(r.row));
        if (!mix->file.write(b.mix, b.frames)) return false;
        for (size_t i = 0; i < b.stems.size(); ++i)
            if (!stem_out[i]->file.write(b.stems[i], b.frames)) return false;
        if (b.clamped)
            for (size_t k = 0; k < b.frames; ++k) {
                // A clamped sample can differ from the sum of the stems by any amount, so it is
                // left out of the comparison.
                if (b.clamped[k]) {
                    ++clamped;
                    continue;
                }
                // An int, because several 16-bit voices can pass 32767 together: 20000 + 20000 is
                // 40000. Stems of 100, -40 and 7 sum to 67; against a mix of 66 the difference is
                // 1.
                int sum = 0;
                for (const int16_t* s : b.stems) sum += s[k];
                max_error = std::max(max_error, std::abs(sum - b.mix[k]));
            }
        return true;
    };
    render::Outcome result;
    const bool ok = render::render(
        m, o.settings, sink,
        tty ? render::ProgressFn([&](const render::Progress& p) { show_progress(err, p, loops); })
            : render::ProgressFn(),
        nullptr, result, error);
    if (tty) std::fputc('\n', err);
    // The first file that failed says why.
    auto failure = [&]() {
        // The files are asked first, in the order they were added, so a write refused in sink is
        // reported with its own reason; the message from the renderer is the fallback.
        for (const auto& f : outputs.all())
            if (!f->file.error().empty()) return f->file.error();
        return error;
    };
    if (!ok) {
        std::fprintf(err, "trako-render: %s\n", failure().c_str());
        return 1;
    }
    // A drums stem of a song that never turned percussion mode on is not made.
    for (size_t i = 0; i < stem_out.size(); ++i)
        if (i < result.stem_used.size() && !result.stem_used[i]) stem_out[i]->file.discard();
    // Two passes: the files kept are all finished before the first is committed, so an error that
    // shows up in finishing is met before any file is put in place. Both loops stop at the first
    // failure.
    bool done = true;
    for (size_t i = 0; i < outputs.all().size() && done; ++i) {
        Output& f = *outputs.all()[i];
        // Skips the stems discarded above, shifted by one for the mix: output 3 is stem 2. The i >
        // 0 test exempts the mix and keeps i - 1 from wrapping around.
        if (i > 0 && i - 1 < result.stem_used.size() && !result.stem_used[i - 1]) continue;
        done = f.file.finish();
    }
    for (size_t i = 0; i < outputs.all().size() && done; ++i) {
        Output& f = *outputs.all()[i];
        if (i > 0 && i - 1 < result.stem_used.size() && !result.stem_used[i - 1]) continue;
        done = f.file.commit();
    }
    if (!done) {
        std::fprintf(err, "trako-render: %s\n", failure().c_str());
        return 1;
    }
    // Waits for the last commit: until then a failed run still tries to remove the folder it made.
    outputs.keep_folder();
    const double secs = double(result.frames) / o.settings.rate;
    const std::string chip = m.type == core::mt_sblast
                                 ? std::string(host::core_name(o.settings.core)) + " core"
                                 : std::string("UltraSound");
    // The ending note has three cases: the song ended, the time asked for with --seconds ran out
    // (nothing is added), or the default limit cut it off.
    std::fprintf(out, "%s: %.2f seconds%s (%s, %s)\n", mix_path.c_str(), secs,
                 result.song_ended
                     ? (loops > 1 ? ", to the end of the last pass" : ", to the end of the song")
                     : (o.settings.seconds > 0 ? "" : ", stopped: the song had not ended"),
                 render::format_name(o.format), chip.c_str());
    if (stems) {
        // last is overwritten by each numbered stem made, so it ends as the final one in the list,
        // while drums is kept apart: the range may read SONG-01.wav ... SONG-09.wav,
        // SONG-drums.wav.
        int made = 0;
        std::string last, drums;
        for (size_t i = 0; i < stem_names.size(); ++i) {
            if (!result.stem_used[i]) continue;
            ++made;
            if (stem_names[i] == "drums")
                drums = ", " + name + "-drums" + ext;
            else
                last = name + "-" + stem_names[i] + ext;
        }
        std::fprintf(out, "%d stems in %s (%s ... %s%s); they add up to the mix within %d\n", made,
                     o.stems_dir.c_str(), (name + "-" + stem_names.front() + ext).c_str(),
                     last.c_str(), drums.c_str(), max_error);
    }
    return safefile::finish_report(out, err, "trako-render", 0);
}

}  // namespace trako_render
