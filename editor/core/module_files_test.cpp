/*
 * Tests the file conversions on byte arrays and the ModuleFiles commands on real files in a
 * temporary folder. The fixture wires a session to a test UI and to one logging target per module
 * type; use() picks the target and builds a module of two marked patterns. A test then compares
 * the shared log, the change flags, the marks and the last screen with what it expects. Keys must
 * be queued before the call that will wait for them, and an empty key queue at the end shows that
 * the expected dialogues, and no fewer, came up.
 */
#include "editor/core/module_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "editor/core/log_target.h"
#include "editor/core/startup.h"
#include "editor/ui/testing.h"

namespace core {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Log = std::vector<std::string>;

// A target that logs what its module routines get, and loads as a real loader does: into the
// model only when it succeeds.
class FileTarget : public LogTarget {
public:
    using LogTarget::LogTarget;
    // These switches make the target refuse a load or a save. use() does not set them back, so a
    // test that turns one off keeps it off until its fixture goes.
    bool load_ok = true;
    bool save_ok = true;

    bool LOAD_MODULE(const ModuleSource& src) override
    {
        // Logged before load_ok is looked at, so a refused load still leaves a line. "none" stands
        // for a null info pointer and 0 for an info file that is there but empty.
        add("LOAD_MODULE body=" + std::to_string(src.body) +
            " size=" + std::to_string(src.file.size()) +
            " info=" + (src.info ? std::to_string(src.info->size()) : std::string("none")) +
            " crmode=" + std::to_string(src.crmode));
        if (!load_ok) return false;
        PatternModel& pm = d().pm;
        // A success leaves one pattern where use() made two, so NOPATT tells the tests whether the
        // module was replaced (1) or kept (2).
        pm.KILL_PATTERNS();
        pattern* p = pm.APPEND_NEW_PATTERN();
        p->at(0, 0).note = 99;
        return true;
    }
    bool SAVE_MODULE(const std::string& fname, save_kind kind) override
    {
        // Indexed by the value of kind, so the order here must follow save_kind.
        static const char* const kinds[] = {"module", "gb_packed", "notedata"};
        // The folder is cut off, which keeps the expected log lines the same wherever the file
        // lies.
        add("SAVE_MODULE " + fs::path(fname).filename().string() + " " + kinds[kind]);
        return save_ok;
    }
};

Bytes read(const fs::path& p)
{
    // A file that cannot be opened reads as empty, so a size or content check fails instead of the
    // helper.
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void write(const fs::path& p, const Bytes& b)
{
    // Opening truncates, so a shorter file written over a longer one keeps no old tail. The stream
    // closes on return, and the code under test then sees the whole file.
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A plain literal ends at its first NUL on the way into the std::string. Tests with NULs inside
// therefore build the string with an explicit length.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The members depend on each other in the order they are declared: the model needs the UI, the
// dispatch needs both and the pool, the session needs the dispatch, and files needs the session.
// Reordering them would hand out references to objects not yet built.
struct Files : ::testing::Test {
    ui::TestUi t;
    PatternModel pm{t.ui};
    SamplePool samples;
    Dispatch d{pm, t.ui, samples};
    Session s{t.ui, pm, d};
    ModuleFiles files{s};
    Log log;
    // Plain pointers, indexed by mod_type, to targets that were handed to d as unique_ptrs; they
    // are there so that tests can reach the switches.
    std::array<FileTarget*, MOD_TYPE_COUNT> tg{};
    fs::path dir;

    Files()
    {
        // The targets write to one log, so a line from the wrong target shows up too; the tag at
        // the start of a line tells whose it is.
        for (int i = 0; i < MOD_TYPE_COUNT; ++i)
            tg[i] = static_cast<FileTarget*>(
                &d.ADD_TARGET(std::make_unique<FileTarget>(static_cast<mod_type>(i), log)));
        std::string tmpl = (fs::temp_directory_path() / "trako-files-XXXXXX").string();
        // mkdtemp fills in the X's inside tmpl and creates the folder, which gives each test a
        // place of its own; the destructor removes it with its contents.
        dir = ::mkdtemp(tmpl.data());
    }
    ~Files() override { fs::remove_all(dir); }

    // The target of the run, with its channel count and a module of two marked patterns.
    FileTarget& use(mod_type type, int channels = 6)
    {
        pm.MOD_TYPE = type;
        pm.SET_CHANNELS(channels);
        pm.KILL_PATTERNS();
        pm.RESET_PATTLIST();
        pm.APPEND_NEW_PATTERN()->at(1, 1).note = 11;
        pm.APPEND_NEW_PATTERN()->at(2, 2).note = 22;
        // Cleared last, so that nothing the setup may have caused gets into the log a test
        // compares.
        log.clear();
        return *tg[type];
    }
    // The module is still the one use() made.
    bool module_unchanged() const
    {
        // The count is tested first, so the patterns are looked up only when both exist. The two
        // marks differ in place and value, which also catches swapped or emptied patterns.
        return pm.NOPATT == 2 && pm.FIND_PATTERN(0)->at(1, 1).note == 11 &&
               pm.FIND_PATTERN(1)->at(2, 2).note == 22;
    }
    std::string last_screen() const { return t.keys.seen.empty() ? "" : t.keys.seen.back().dump(); }
};

// ---- names ----

TEST(ChangeExt, ReplacesTheLastExtension)
{
    struct Case {
        const char* in;
        const char* ext;
        const char* out;
    };
    // "SONG." has its dot at 4, behind base 0, so the dot is kept and the extension follows it. In
    // ".hidden" the dot is at 0, not behind base, and the name counts as having no extension.
    const Case cases[] = {
        {"SONG.MOD", ".INF", "SONG.INF"},
        {"SONG.MOD", "INF", "SONG.INF"},
        {"a.b.MOD", ".INF", "a.b.INF"},
        {"dir.x/SONG.MOD", ".INF", "dir.x/SONG.INF"},
        {"dir.x/SONG", ".INF", "dir.x/SONG.INF"},  // no extension: appended
        {"SONG", ".INF", "SONG.INF"},
        {"SONG.", "INF", "SONG.INF"},
        {"C:\\MODS\\SONG.MOD", ".INF", "C:\\MODS\\SONG.INF"},
        {".hidden", ".INF", ".hidden.INF"},
        {"dir/.hidden", "INF", "dir/.hidden.INF"},
    };
    for (const Case& c : cases) EXPECT_EQ(CHANGE_EXT(c.in, c.ext), c.out) << c.in;
}

TEST(ModuleTag, MagicAndTags)
{
    // The two bytes behind the tag must not matter: the file is 10 bytes long and the first 8
    // decide.
    for (int t = 0; t < MOD_TYPE_COUNT; ++t)
        EXPECT_EQ(MODULE_TAG(bytes(std::string("VELK") + HEAD_TYPES[t] + "xx")), t);
    EXPECT_EQ(MODULE_TAG(bytes("VELKXXXX")), -2);
    EXPECT_EQ(MODULE_TAG(bytes("VELKSBl")), -1);  // shorter than the magic
    EXPECT_EQ(MODULE_TAG(bytes("M.K.SBla")), -1);
    EXPECT_EQ(MODULE_TAG({}), -1);
}

TEST(InfoFile, NamesWithTheirNuls)
{
    // The empty name in the middle must survive both ways, or "Lead" would move to another patch.
    // The 16 bytes are 5 + 5 + 1 + 5.
    const Bytes info = INFO_FILE("Song", {"Bass", "", "Lead"});
    EXPECT_EQ(info, bytes(std::string("Song\0Bass\0\0Lead\0", 16)));
    EXPECT_EQ(PARSE_INFO_FILE(info), (std::vector<std::string>{"Song", "Bass", "", "Lead"}));
    // The length of 7 cuts the string behind "Ba", which leaves the last name without its NUL.
    EXPECT_EQ(PARSE_INFO_FILE(bytes(std::string("Song\0Ba", 7))),
              (std::vector<std::string>{"Song", "Ba"}));
    EXPECT_TRUE(PARSE_INFO_FILE({}).empty());
}

// ---- pattern files ----

pattern sample_pattern(int channels)
{
    pattern p(channels);
    // The marks sit in the first word, the last word and one between, so a wrong offset or stride
    // shows up. The third mark is in channel 2, so the pattern needs at least 3 channels.
    p.at(0, 0) = {1, 49, 12, 0x40};
    // An instrument of 0xFF is fine in a pattern file; the parser refuses that value in the note
    // byte alone.
    p.at(63, channels - 1) = {0xFF, 137, 15, 0x06};
    p.at(10, 2) = {0, 0, 0, 0x01};
    return p;
}

TEST(PatternFile, GoldenBytesOfASixChannelPattern)
{
    const Bytes f = PATTERN_FILE(sample_pattern(6), mt_corvalane);
    ASSERT_EQ(f.size(), 1546u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 10), bytes(std::string("VELKPTRN\0\6", 10)));
    EXPECT_EQ(Bytes(f.begin() + 10, f.begin() + 14), (Bytes{1, 49, 12, 0x40}));
    const size_t last = 10 + (63 * 6 + 5) * 4;
    EXPECT_EQ(Bytes(f.begin() + last, f.end()), (Bytes{0xFF, 137, 15, 0x06}));
    EXPECT_EQ(f[10 + (10 * 6 + 2) * 4 + 3], 0x01);
    size_t nonzero = 0;
    // The nine bytes that the marks set must be the whole content. A stray byte anywhere else in
    // the body would raise the count.
    for (size_t i = 10; i < f.size(); ++i) nonzero += f[i] != 0;
    EXPECT_EQ(nonzero, 4u + 4u + 1u);
    EXPECT_EQ(PATTERN_FILE(pattern(14), mt_gravis)[8], mt_gravis);
    EXPECT_EQ(PATTERN_FILE(pattern(14), mt_gravis).size(), 10u + 64 * 14 * 4);
}

TEST(PatternFile, RoundTripAtEveryWidth)
{
    // The widths run from 4 to 14 channels; the type passed stays the same, since the parser does
    // not look at it.
    for (int ch : {4, 6, 8, 9, 14}) {
        const pattern p = sample_pattern(ch);
        pattern q(ch);
        EXPECT_EQ(PARSE_PATTERN_FILE(PATTERN_FILE(p, mt_sblast), q), nullptr);
        EXPECT_EQ(q.pw, p.pw) << ch;
    }
}

TEST(PatternFile, EveryPrefixIsRefusedAndChangesNothing)
{
    const Bytes f = PATTERN_FILE(sample_pattern(6), mt_corvalane);
    // Lengths 0 to 1545 are tried. Below 8 the magic is incomplete; at 8 and 9 it matches but the
    // header is short; from 10 on words are missing.
    for (size_t n = 0; n < f.size(); ++n) {
        pattern q(6);
        // A mark that differs from the file's content, so that a partial copy before the refusal
        // would be noticed.
        q.at(5, 5).note = 77;
        const auto before = q.pw;
        const char* error = PARSE_PATTERN_FILE(std::span(f).first(n), q);
        ASSERT_NE(error, nullptr) << n;
        EXPECT_STREQ(error, n < 8 ? TXT_NOT_A_PATTERN : TXT_PATTERN_LOAD_FAILED) << n;
        EXPECT_EQ(q.pw, before) << n;
    }
}

TEST_F(Files, PatternFileRejections)
{
    use(mt_corvalane, 6);
    // Saved for another target than the one in use. The type byte is not a reason to refuse, so
    // each case below fails for the fault it is named after.
    const Bytes good = PATTERN_FILE(sample_pattern(6), mt_sblast);
    Bytes bad_magic = good;
    // The changed byte lies behind "VELK", so the case passes only if the parser compares more
    // than the four letters module files share.
    bad_magic[4] = 'X';
    Bytes truncated(good.begin(), good.end() - 1);
    // the last word's note
    Bytes note_ff = good;
    // Placed in the last of 384 words on purpose: a parser that checked while copying would have
    // changed 383 words before it got here.
    note_ff[note_ff.size() - 3] = 0xFF;
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    const Case cases[] = {
        {"bad magic", bad_magic, TXT_NOT_A_PATTERN},
        {"a module's magic", bytes("VELKSBla"), TXT_NOT_A_PATTERN},
        {"wrong width", PATTERN_FILE(sample_pattern(9), mt_sblast), TXT_PATTERN_WIDTH},
        {"truncated body", truncated, TXT_PATTERN_LOAD_FAILED},
        {"header only", Bytes(good.begin(), good.begin() + 10), TXT_PATTERN_LOAD_FAILED},
        {"a note of 0xFF", note_ff, TXT_PATTERN_LOAD_FAILED},
        {"empty", {}, TXT_NOT_A_PATTERN},
    };
    for (const Case& c : cases) {
        write(dir / "x.PTN", c.file);
        pattern& p = *pm.FIND_PATTERN(0);
        const auto before = p.pw;
        // The key closes the error dialogue. The queue must be empty afterwards, which shows that
        // the dialogue did wait for it.
        t.keys.key(' ');
        EXPECT_FALSE(files.LOAD_PATTERN_FILE((dir / "x.PTN").string(), p)) << c.name;
        EXPECT_TRUE(last_screen().find(c.message) != std::string::npos) << c.name;
        EXPECT_EQ(p.pw, before) << c.name;
        EXPECT_TRUE(t.keys.empty()) << c.name;
    }
    // a missing file
    t.keys.key(' ');
    EXPECT_FALSE(files.LOAD_PATTERN_FILE((dir / "none.PTN").string(), *pm.FIND_PATTERN(0)));
    EXPECT_TRUE(last_screen().find(TXT_PATTERN_LOAD_FAILED) != std::string::npos);
    EXPECT_TRUE(module_unchanged());
}

TEST_F(Files, PatternSavedOnTheGameboyLoadsOnTheTalisand)
{
    use(mt_gboy, 4);
    pattern& p = *pm.FIND_PATTERN(1);
    p.at(7, 3) = {3, 40, 1, 2};
    ASSERT_TRUE(files.SAVE_PATTERN_FILE((dir / "gb.PTN").string(), p));
    const Bytes f = read(dir / "gb.PTN");
    ASSERT_EQ(f.size(), 10u + 64 * 4 * 4);
    EXPECT_EQ(f[8], mt_gboy);
    EXPECT_EQ(f[9], 4);
    // use() throws the old patterns away, so what q holds afterwards can only have come from the
    // file.
    use(mt_tals, 4);
    pattern& q = *pm.FIND_PATTERN(0);
    ASSERT_TRUE(files.LOAD_PATTERN_FILE((dir / "gb.PTN").string(), q));
    EXPECT_EQ(q.at(7, 3), (pattern_word{3, 40, 1, 2}));
    EXPECT_EQ(q.at(1, 1).note, 0);  // every word is read over
    EXPECT_TRUE(t.keys.seen.empty());
}

TEST_F(Files, PatternSaveIsAtomicAndChecked)
{
    use(mt_sblast, 9);
    const fs::path dest = dir / "p.PTN";
    // Something must be there already, so that the save has to replace a file and not just create
    // one.
    write(dest, bytes("old contents"));
    ASSERT_TRUE(files.SAVE_PATTERN_FILE(dest.string(), *pm.FIND_PATTERN(1)));
    EXPECT_EQ(read(dest), PATTERN_FILE(*pm.FIND_PATTERN(1), mt_sblast));
    // no temporary is left behind
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // a symlink is followed: the file it names is replaced, the link stays
    fs::create_directory(dir / "real");
    write(dir / "real" / "t.PTN", bytes("x"));
    fs::create_symlink("real/t.PTN", dir / "link.PTN");
    ASSERT_TRUE(files.SAVE_PATTERN_FILE((dir / "link.PTN").string(), *pm.FIND_PATTERN(0)));
    EXPECT_TRUE(fs::is_symlink(dir / "link.PTN"));
    EXPECT_EQ(read(dir / "real" / "t.PTN").size(), 10u + 64 * 9 * 4);

    // failures: a directory in the file's place, a full device, a folder that is not there
    fs::create_directory(dir / "d.PTN");
    // The three fail at different points: the destination is a directory, the device takes no
    // data, and the folder for the temporary file does not exist.
    for (const std::string& bad :
         {(dir / "d.PTN").string(), std::string("/dev/full"), (dir / "no" / "x.PTN").string()}) {
        t.keys.key(' ');
        EXPECT_FALSE(files.SAVE_PATTERN_FILE(bad, *pm.FIND_PATTERN(0))) << bad;
        EXPECT_TRUE(last_screen().find(TXT_PATTERN_SAVE_FAILED) != std::string::npos) << bad;
    }
    EXPECT_TRUE(fs::is_directory(dir / "d.PTN"));
    // A save that put its temporary file into the directory instead of beside it would leave it
    // here.
    EXPECT_TRUE(fs::is_empty(dir / "d.PTN"));
}

TEST_F(Files, PatternFilesThroughTheRequester)
{
    use(mt_corvalane, 6);
    // The requester is asked for "#ptn_path"; registering the name sends it to the test folder.
    t.ui.paths.NEW_PATH("ptn_path", dir.c_str());
    // Typed without an extension; the file that appears is SONG.PTN, from the requester's "*.PTN".
    t.keys.type("SONG").key(ui::K_ENTER);
    ASSERT_TRUE(files.SAVE_PATTERN(*pm.FIND_PATTERN(1)));
    EXPECT_TRUE(t.keys.seen.front().contains("Save pattern as"));
    ASSERT_TRUE(fs::exists(dir / "SONG.PTN"));
    t.keys.type("SONG").key(ui::K_ENTER);
    ASSERT_TRUE(files.LOAD_PATTERN(*pm.FIND_PATTERN(0)));
    // The two patterns carried different marks before, so they are equal only because the load
    // wrote over the first.
    EXPECT_EQ(pm.FIND_PATTERN(0)->pw, pm.FIND_PATTERN(1)->pw);
    // Escape does nothing
    t.keys.key(ui::K_ESC);
    EXPECT_FALSE(files.SAVE_PATTERN(*pm.FIND_PATTERN(0)));
    t.keys.key(ui::K_ESC);
    EXPECT_FALSE(files.LOAD_PATTERN(*pm.FIND_PATTERN(0)));
    EXPECT_TRUE(t.keys.empty());
}

// ---- module loading ----

TEST_F(Files, EachTargetTakesItsOwnTagAndRefusesTheOthers)
{
    for (int target = 0; target < MOD_TYPE_COUNT; ++target) {
        for (int tag = 0; tag < MOD_TYPE_COUNT; ++tag) {
            FileTarget& tt = use(static_cast<mod_type>(target));
            // Cleared in each round, so the sum of 3 shows that this load set the three flags, and
            // 0 that a refusal set none.
            d.PATT_CHANGED = d.PTCH_CHANGED = d.PLST_CHANGED = 0;
            const fs::path f = dir / "m.MOD";
            // 4 bytes of magic, 4 of tag and 4 of body give the size=12 in the log; the body
            // starts at 8.
            write(f, bytes(std::string("VELK") + HEAD_TYPES[tag] + "body"));
            write(dir / "m.INF", bytes(std::string("Name\0", 5)));
            if (tag != target) t.keys.key(' ');
            // A refused module returns 1 too, since the file was opened; the log and the marks
            // show the difference.
            EXPECT_EQ(files.LOAD_MODULE_FILE(f.string()), 1);
            if (tag == target) {
                EXPECT_EQ(log, Log{std::string(HEAD_TYPES[target]) +
                                   " LOAD_MODULE body=8 size=12 info=5 crmode=0"});
                EXPECT_EQ(pm.NOPATT, 1);
                EXPECT_EQ(d.PATT_CHANGED + d.PTCH_CHANGED + d.PLST_CHANGED, 3);
            } else {
                EXPECT_TRUE(log.empty()) << target << " " << tag;
                EXPECT_TRUE(last_screen().find(MOD_TYPES[tag]) != std::string::npos);
                EXPECT_TRUE(last_screen().find("another target") != std::string::npos);
                EXPECT_TRUE(module_unchanged());
                EXPECT_EQ(d.PATT_CHANGED + d.PTCH_CHANGED + d.PLST_CHANGED, 0);
            }
            (void)tt;
            EXPECT_TRUE(t.keys.empty());
        }
    }
}

TEST_F(Files, UnknownTagFailedLoaderAndMissingFiles)
{
    FileTarget& sb = use(mt_sblast, 9);
    write(dir / "m.MOD", bytes("VELKXXXXbody"));
    t.keys.key(' ');
    EXPECT_EQ(files.LOAD_MODULE_FILE((dir / "m.MOD").string()), 1);
    EXPECT_TRUE(last_screen().find(TXT_VELK_UNSUPPORTED) != std::string::npos);
    EXPECT_TRUE(module_unchanged());
    EXPECT_TRUE(log.empty());

    // no info file: the message, then the loader without one
    write(dir / "m.MOD", bytes("VELKSBlabody"));
    // The key closes the message about the info file, and the load then goes on without names.
    t.keys.key(' ');
    EXPECT_EQ(files.LOAD_MODULE_FILE((dir / "m.MOD").string()), 1);
    EXPECT_TRUE(last_screen().find("Can't read .INF file") != std::string::npos);
    EXPECT_EQ(log, Log{"SBla LOAD_MODULE body=8 size=12 info=none crmode=0"});

    // the loader refuses the file: nothing is marked, the module stays
    use(mt_sblast, 9);
    d.PATT_CHANGED = d.PTCH_CHANGED = d.PLST_CHANGED = 0;
    sb.load_ok = false;
    // An empty info file counts as present, so no message comes up and no key is queued for one.
    write(dir / "m.INF", {});
    EXPECT_EQ(files.LOAD_MODULE_FILE((dir / "m.MOD").string()), 1);
    EXPECT_TRUE(module_unchanged());
    EXPECT_EQ(d.PATT_CHANGED + d.PTCH_CHANGED + d.PLST_CHANGED, 0);

    // a module file that is not there, or is a directory: 0, no message
    EXPECT_EQ(files.LOAD_MODULE_FILE((dir / "none.MOD").string()), 0);
    fs::create_directory(dir / "d.MOD");
    EXPECT_EQ(files.LOAD_MODULE_FILE((dir / "d.MOD").string()), 0);
    // a FIFO nobody writes to does not hold the editor up
    ASSERT_EQ(::mkfifo((dir / "f.MOD").c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, so a plain open would hang the test
    // here.
    EXPECT_EQ(files.LOAD_MODULE_FILE((dir / "f.MOD").string()), 0);
    // Unlike a module load, which just returns 0 for such a file, a pattern load shows a message,
    // so a key is needed.
    t.keys.key(' ');
    EXPECT_FALSE(files.LOAD_PATTERN_FILE((dir / "f.MOD").string(), *pm.FIND_PATTERN(0)));
    EXPECT_NE(last_screen().find(TXT_PATTERN_LOAD_FAILED), std::string::npos);
    EXPECT_TRUE(module_unchanged());
    EXPECT_TRUE(t.keys.empty());
}

TEST_F(Files, GameboyFormatReachesTheHandHeldLoader)
{
    use(mt_tals, 4);
    // Nothing follows the magic, so body and size are both 8: an empty body still goes to the
    // loader, which has to judge it.
    write(dir / "g.MOD", bytes("VELKTals"));
    write(dir / "g.INF", bytes(std::string("\0", 1)));
    EXPECT_EQ(files.LOAD_MODULE_FILE((dir / "g.MOD").string(), 1), 1);
    EXPECT_EQ(log, Log{"Tals LOAD_MODULE body=8 size=8 info=1 crmode=1"});
    EXPECT_EQ(files.GB_CRMODE, 0);
}

TEST_F(Files, ForeignFilesOfferTheMenuAndEscapeKeepsTheModule)
{
    // "VELK" alone is shorter than the 8-byte magic, so it gets the menu and not the message for
    // an unknown tag. The empty file goes the same way.
    for (const Bytes& f : {bytes("M.K."), Bytes{}, bytes("VELK"), bytes("NOT A MODULE AT ALL")}) {
        use(mt_sblast, 9);
        write(dir / "f.MOD", f);
        t.keys.key(ui::K_ESC);
        EXPECT_EQ(files.LOAD_MODULE_FILE((dir / "f.MOD").string()), 1);
        EXPECT_TRUE(last_screen().find("Load module as") != std::string::npos);
        EXPECT_TRUE(last_screen().find("Sound/Noise/Protracker") != std::string::npos);
        // only the Corvalane reads a headerless Corvalane body
        EXPECT_TRUE(last_screen().find("VELKCorv without header") == std::string::npos);
        EXPECT_TRUE(module_unchanged());
        EXPECT_TRUE(log.empty());
    }
    // the menu's rectangle is put back
    const host::TextMemory before = t.mem;
    use(mt_sblast, 9);
    t.keys.key(ui::K_ESC);
    files.LOAD_FOREIGN_MODULE(bytes("xx"));
    EXPECT_TRUE(t.mem == before);
}

TEST_F(Files, HeadlessCorvalaneBodyFromTheStart)
{
    use(mt_corvalane, 6);
    write(dir / "c.MOD", bytes("CORVBODY1234"));
    // The info file is there but must not be used: the log has to say none.
    write(dir / "c.INF", bytes(std::string("N\0", 2)));
    // The headerless entry is the second one, so one step down reaches it before Enter.
    t.keys.ext(ui::S_DOWN).key(ui::K_ENTER);
    EXPECT_EQ(files.LOAD_MODULE_FILE((dir / "c.MOD").string()), 1);
    EXPECT_TRUE(t.keys.seen.front().contains("VELKCorv without header"));
    // the whole file, no names
    EXPECT_EQ(log, Log{"Corv LOAD_MODULE body=0 size=12 info=none crmode=0"});
    EXPECT_EQ(pm.NOPATT, 1);
    EXPECT_EQ(d.PATT_CHANGED + d.PTCH_CHANGED + d.PLST_CHANGED, 3);
}

TEST_F(Files, LoadModuleThroughTheRequester)
{
    use(mt_sblast, 9);
    d.MOD_DIR = dir.string();
    write(dir / "SONG.MOD", bytes("VELKSBla"));
    write(dir / "SONG.INF", bytes(std::string("\0", 1)));
    t.keys.type("SONG").key(ui::K_ENTER);
    EXPECT_EQ(files.LOAD_MODULE(), 1);
    EXPECT_TRUE(t.keys.seen.front().contains("Load module"));
    EXPECT_EQ(log, Log{"SBla LOAD_MODULE body=8 size=8 info=1 crmode=0"});
    // The load above replaced the module, so the marks must be set again before the escape can be
    // shown to keep them.
    use(mt_sblast, 9);
    t.keys.key(ui::K_ESC);
    EXPECT_EQ(files.LOAD_MODULE(), 0);
    EXPECT_TRUE(module_unchanged());
    EXPECT_TRUE(log.empty());
}

TEST_F(Files, KillModuleWarnsWhenTheTargetKeepsItsPatches)
{
    FileTarget& sn = use(mt_snes, 8);
    // With this off the target does not take the call to drop its patches, which brings up the
    // warning. The patterns go all the same, as the count and the null root show.
    sn.offers = false;
    t.keys.key(' ');
    files.KILL_MODULE();
    EXPECT_TRUE(last_screen().find("will not free") != std::string::npos);
    EXPECT_EQ(pm.NOPATT, 0);
    EXPECT_EQ(pm.PATT_ROOT, nullptr);
    use(mt_sblast, 9);
    files.KILL_MODULE();
    EXPECT_EQ(log, Log{"SBla KILL_PATCHES"});
    EXPECT_EQ(pm.PATTLEN, 1);  // the list is not touched
    EXPECT_TRUE(t.keys.empty());
}

// ---- saving ----

TEST_F(Files, SaveModuleAndNotedataDispatch)
{
    struct Case {
        mod_type type;
        const char* module;    // what SAVE_MODULE logs
        const char* gb;        // what SAVE_GB_MODULE logs, or null
        const char* notedata;  // what SAVE_NOTEDATA logs, or null for the message
    };
    // The order of the calls in the loop is the order of the log: module, then Gameboy, then note
    // data. A null entry stands for a call that must leave no line.
    const Case cases[] = {
        {mt_corvalane, "Corv SAVE_MODULE a.MOD module", nullptr, nullptr},
        {mt_snes, "SNES SAVE_MODULE a.MOD module", nullptr, "SNES SAVE_MODULE a.MOD notedata"},
        {mt_gravis, "Grav SAVE_MODULE a.MOD module", nullptr, nullptr},
        {mt_sblast, "SBla SAVE_MODULE a.MOD module", nullptr, nullptr},
        {mt_gboy, "GBoy SAVE_MODULE a.MOD module", "GBoy SAVE_MODULE a.MOD gb_packed", nullptr},
        {mt_tals, "Tals SAVE_MODULE a.MOD module", "Tals SAVE_MODULE a.MOD gb_packed", nullptr},
    };
    for (const Case& c : cases) {
        use(c.type);
        EXPECT_TRUE(files.SAVE_MODULE("a.MOD"));
        EXPECT_EQ(files.SAVE_GB_MODULE("a.MOD"), c.gb != nullptr);
        // A key is queued for the note data message alone. The refused Gameboy save is silent, and
        // a dialogue from it would use the key up.
        if (!c.notedata) t.keys.key(' ');
        EXPECT_EQ(files.SAVE_NOTEDATA("a.MOD"), c.notedata != nullptr);
        Log want{c.module};
        if (c.gb) want.push_back(c.gb);
        if (c.notedata)
            want.push_back(c.notedata);
        else
            EXPECT_TRUE(last_screen().find(TXT_NOTEDATA_UNSUPPORTED) != std::string::npos);
        EXPECT_EQ(log, want);
        // an escaped requester: nothing
        log.clear();
        EXPECT_FALSE(files.SAVE_MODULE(nullptr));
        EXPECT_FALSE(files.SAVE_GB_MODULE(nullptr));
        EXPECT_FALSE(files.SAVE_NOTEDATA(nullptr));
        EXPECT_TRUE(log.empty());
        EXPECT_TRUE(t.keys.empty());
    }
    // The target's own result must come back through SAVE_MODULE unchanged.
    tg[mt_sblast]->save_ok = false;
    use(mt_sblast);
    EXPECT_FALSE(files.SAVE_MODULE("a.MOD"));
}

TEST_F(Files, WhatTheTargetSaysItOffersDecidesNotItsType)
{
    FileTarget& sb = use(mt_sblast, 9);
    // The Sound Blaster type normally offers none of these three, so the calls below succeed only
    // if the flags are asked and not the type.
    sb.saves_gb_packed = sb.saves_notedata = sb.loads_headerless = true;
    EXPECT_TRUE(files.SAVE_GB_MODULE("a.MOD"));
    EXPECT_TRUE(files.SAVE_NOTEDATA("a.MOD"));
    write(dir / "c.MOD", bytes("BODY"));
    // The menu now has its second entry on this target as well, and "BODY" reaches the loader
    // whole, as size=4.
    t.keys.ext(ui::S_DOWN).key(ui::K_ENTER);
    EXPECT_EQ(files.LOAD_MODULE_FILE((dir / "c.MOD").string()), 1);
    EXPECT_TRUE(t.keys.seen.back().contains("VELKCorv without header"));
    EXPECT_EQ(log, (Log{"SBla SAVE_MODULE a.MOD gb_packed", "SBla SAVE_MODULE a.MOD notedata",
                        "SBla LOAD_MODULE body=0 size=4 info=none crmode=0"}));

    // A Corvalane that reads no headerless body is not offered it.
    FileTarget& cv = use(mt_corvalane, 6);
    cv.loads_headerless = false;
    t.keys.key(ui::K_ESC);
    EXPECT_EQ(files.LOAD_MODULE_FILE((dir / "c.MOD").string()), 1);
    EXPECT_FALSE(t.keys.seen.back().contains("VELKCorv without header"));
    EXPECT_TRUE(module_unchanged());
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(t.keys.empty());
}

TEST(SaveWholeFile, DeviceWrittenInPlaceAndFullDeviceFails)
{
    std::string error;
    EXPECT_TRUE(SAVE_WHOLE_FILE("/dev/null", bytes("abc"), error)) << error;
    // /dev/full opens but refuses the data, so the save must check its writes to notice the
    // failure.
    EXPECT_FALSE(SAVE_WHOLE_FILE("/dev/full", bytes("abc"), error));
    EXPECT_FALSE(error.empty());
}

TEST(ReadWholeFile, LimitAndKinds)
{
    // Filled beforehand, so that a refused read which cleared or part-filled the buffer would
    // show.
    Bytes out{1, 2};
    bool too_large = false;
    // The device never ends, yet it is refused for what it is and not for its size, so too_large
    // stays false.
    EXPECT_FALSE(READ_WHOLE_FILE("/dev/zero", out, 100, &too_large));  // not a regular file
    EXPECT_FALSE(too_large);
    // a folder of its own: another run of the tests at the same time must not meet this file
    std::string tmpl = (fs::temp_directory_path() / "trako-read-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path f = fs::path(tmpl) / "read-test.bin";
    write(f, Bytes(200, 7));
    EXPECT_FALSE(READ_WHOLE_FILE(f.string(), out, 100, &too_large));
    EXPECT_TRUE(too_large);
    EXPECT_EQ(out, (Bytes{1, 2}));
    // The limit is inclusive: 200 bytes pass with a maximum of 200, after failing with 100.
    EXPECT_TRUE(READ_WHOLE_FILE(f.string(), out, 200, &too_large));
    EXPECT_EQ(out, Bytes(200, 7));
    fs::remove_all(tmpl);
}

}  // namespace
}  // namespace core
