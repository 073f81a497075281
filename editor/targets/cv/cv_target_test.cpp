// The Corvalane target as the editor drives it: the bytes of every command on the link, what the
// console cannot hold, the dispatch entries, module and patch files through the target, and one
// run against a real pds-console.
#include "editor/targets/cv/cv_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "editor/host/pds/testing.h"
#include "editor/targets/cv/cv_testing.h"

namespace targets {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes read_file(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

cv_patch some_patch(const char* name, uint8_t seed)
{
    cv_patch p;
    p.name = name;
    auto r = p.regs();
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(seed + 3 * i);
    p.set_regs(r);
    return p;
}

struct CvTest : ::testing::Test, cvtest::CvRig {
    void start()
    {
        ASSERT_TRUE(d.INIT_TARGET());
        ASSERT_TRUE(pm.CREATE_PATTERNS());
        taken();
    }
};

TEST_F(CvTest, StartUpSendsTheModuleAreaAndSetsTheEditorUp)
{
    ASSERT_TRUE(d.INIT_TARGET());
    EXPECT_EQ(received(), (Bytes{0xDE, 0x42, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x04, 0x14, 0x00,
                                 0x01, 0x84, 0x14}));
    EXPECT_EQ(pm.PW_ON_LINE, 6);
    EXPECT_EQ(d.MOD_DIR, "#cv_mod_path");
    EXPECT_NE(d.TARGET_STATUS(), 0);
    EXPECT_EQ(held().inits, 1);
    EXPECT_EQ(held().instblk, 99348u);
}

TEST_F(CvTest, CommandBytes)
{
    start();
    core::pattern& p0 = *pm.FIND_PATTERN(0);
    p0.at(0, 0) = {1, 49, 0x0C, 0x40};
    p0.at(63, 5) = {2, 50, 0x0F, 0x06};
    Bytes pattern = {0x44, 0x03, 0x01};
    for (const core::pattern_word& w : p0.pw)
        pattern.insert(pattern.end(), {w.inst, w.note, w.fx, w.fxdata});
    Bytes blank = {0x44, 0x1E, 0x01};
    blank.resize(3 + 1536, 0);
    cv->CV_PATCHES = {some_patch("A", 1), some_patch("B", 100)};
    Bytes patch = {0x45, 0x01, 0x01};
    const auto r1 = cv->CV_PATCHES[1].regs();
    patch.insert(patch.end(), r1.begin(), r1.end());
    Bytes patches = {0x45, 0x00, 0x01};
    const auto r0 = cv->CV_PATCHES[0].regs();
    patches.insert(patches.end(), r0.begin(), r0.end());
    patches.insert(patches.end(), patch.begin(), patch.end());

    struct cmd {
        const char* what;
        std::function<void()> act;
        Bytes bytes;
    };
    const cmd cases[] = {
        {"note", [&] { d.SEND_NOTE(2, 48, 5); }, {0x51, 0x02, 0x05, 0x30, 0x00, 0x00}},
        {"play", [&] { d.PLAY_MOD(0); }, {0x50}},
        {"stop", [&] { d.STOP_MOD(); }, {0x60}},
        {"mute", [&] { d.DISABLE_CHANNEL(4); }, {0x61, 0x04}},
        {"unmute", [&] { d.ENABLE_CHANNEL(4); }, {0x62, 0x04}},
        {"pattern", [&] { cv->CV_SEND_PATTERN(p0, 3); }, pattern},
        {"blank pattern", [&] { d.SEND_BLANK_PATTERN(30); }, blank},
        {"single list", [&] { d.SEND_SINGLE_PLIST(63); }, {0x43, 0x02, 0x00, 0x3F, 0xFF, 0xFF}},
        {"empty list",
         [&] {
             pm.PATTLEN = 0;
             pm.PATTLIST[0] = -1;
             d.SEND_PLIST();
         },
         {0x43, 0x01, 0xFF, 0xFF}},
        {"list",
         [&] {
             const int16_t l[] = {0, 5, 63};
             ASSERT_TRUE(pm.SET_PATTLIST(l));
             d.SEND_PLIST();
         },
         {0x43, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x3F, 0xFF, 0xFF}},
        {"patch", [&] { d.SEND_PATCH(1); }, patch},
        {"no such patch", [&] { d.SEND_PATCH(2); }, {}},
        {"patches", [&] { d.SEND_PATCHES(); }, patches},
    };
    for (const cmd& c : cases) {
        c.act();
        EXPECT_EQ(taken(), c.bytes) << c.what;
    }
    // The single list leaves the full one to be sent again.
    EXPECT_EQ(d.PLST_CHANGED, 1);
    EXPECT_TRUE(t.keys.seen.empty());  // no message on the way
}

TEST_F(CvTest, WhatTheConsoleCannotHoldIsRefusedWithAMessage)
{
    start();
    // Pattern 64 would lie past the console's pattern area.
    for (int i = 0; i < 64; ++i) ASSERT_NE(pm.APPEND_NEW_PATTERN(), nullptr);
    for (int i = 0; i < 10; ++i) ASSERT_NE(pm.APPEND_NEW_PATTERN(), nullptr);
    t.keys.key(' ');
    d.SEND_PATTERNS(63, 70);
    EXPECT_EQ(taken().size(), 3u + 1536u);  // 63 went, 64 to 70 did not, said once
    EXPECT_TRUE(t.keys.seen.back().contains("Pattern 64 cannot be sent"));
    EXPECT_EQ(t.keys.seen.size(), 1u);
    // Said again after a pattern that went.
    d.SEND_BLANK_PATTERN(0);
    t.keys.key(' ');
    d.SEND_BLANK_PATTERN(64);
    EXPECT_EQ(taken().size(), 3u + 1536u);
    EXPECT_EQ(t.keys.seen.size(), 2u);
    // Nor is a pattern past them played alone (the pattern above was said already).
    d.SEND_SINGLE_PLIST(64);
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(t.keys.seen.size(), 2u);
    // Patch numbers travel in one byte: patch 257 and on are refused, once for a run.
    cv->CV_PATCHES.resize(258);
    t.keys.key(' ');
    d.SEND_PATCHES();
    EXPECT_EQ(taken().size(), 256u * (3u + 26u));
    EXPECT_TRUE(t.keys.seen.back().contains("Patch 257 cannot be sent"));
    EXPECT_EQ(t.keys.seen.size(), 3u);
    // A list of 255 entries and its end mark does not fit the count byte; 254 does.
    std::vector<int16_t> list(254, 1);
    ASSERT_TRUE(pm.SET_PATTLIST(list));
    d.SEND_PLIST();
    const Bytes sent = taken();
    ASSERT_EQ(sent.size(), 2u + 2u * 255u);
    EXPECT_EQ(sent[1], 255);
    list.push_back(1);
    ASSERT_TRUE(pm.SET_PATTLIST(list));
    t.keys.key(' ');
    d.SEND_PLIST();
    EXPECT_TRUE(taken().empty());
    EXPECT_TRUE(t.keys.seen.back().contains("at most 254 entries"));
    // Nor does a list that plays a pattern the console cannot hold.
    ASSERT_TRUE(pm.SET_PATTLIST(std::vector<int16_t>{0, 70, 1}));
    t.keys.key(' ');
    d.SEND_PLIST();
    EXPECT_TRUE(taken().empty());
    EXPECT_TRUE(t.keys.seen.back().contains("pattern 70, and the console holds 0 to 63"));
    ASSERT_TRUE(pm.SET_PATTLIST(std::vector<int16_t>{0, 63, 1}));
    d.SEND_PLIST();
    EXPECT_EQ(taken().size(), 2u + 2u * 4u);
    EXPECT_TRUE(t.keys.empty());
}

TEST_F(CvTest, UpdateSendsWhatChangedAndTheLoadedModuleWhole)
{
    start();
    pm.APPEND_NEW_PATTERN();
    pm.APPEND_NEW_PATTERN();
    cv->CV_PATCHES = {some_patch("A", 1)};
    // After a load everything goes: the core marks it all.
    d.PATT_CHANGED = d.PLST_CHANGED = d.PTCH_CHANGED = 1;
    d.UPDATE_TARGET(core::UPD_ALL);
    d.PLAY_MOD(0);
    EXPECT_EQ(held().patterns_sent, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(held().list, (std::vector<uint16_t>{0, 0xFFFF}));
    EXPECT_EQ(held().patches.size(), 1u);
    EXPECT_TRUE(held().playing);
    // One edit: only that pattern again.
    pm.FIND_PATTERN(1)->at(5, 5) = {1, 60, 0, 0};
    d.CHANGE_PATT(1);
    d.UPDATE_TARGET(core::UPD_ALL);
    EXPECT_EQ(held().patterns_sent, (std::vector<int>{0, 1, 2, 1}));
    EXPECT_EQ(held().patterns.at(1)[5 * 24 + 20 + 1], 60);
}

TEST_F(CvTest, ScaleVolumesThroughTheDispatchMarksEveryPatch)
{
    start();
    cv_patch a;
    a.fbalg = 4;
    cv_patch b;
    b.fbalg = 7;
    b.totlev = {27, 27, 27, 27};
    cv->CV_PATCHES = {a, b};
    t.keys.type("50").key(ui::K_ENTER);
    d.SCALE_PATCH_VOLS();
    EXPECT_EQ(cv->CV_PATCHES[0].totlev, (std::array<uint8_t, 4>{0, 64, 0, 64}));
    EXPECT_EQ(cv->CV_PATCHES[1].totlev, (std::array<uint8_t, 4>{77, 77, 77, 77}));
    EXPECT_EQ(d.PTC_ROOT.size(), 2u);
}

TEST_F(CvTest, EmptyPatchesForTheImportAndKillingThem)
{
    start();
    EXPECT_EQ(cv->CV_EMPTY_PATCH("Piano"), 0);
    EXPECT_EQ(cv->CV_EMPTY_PATCH(std::string(100, 'x')), 1);
    EXPECT_EQ(cv->CV_PATCHES[0].name, "Piano");
    EXPECT_EQ(cv->CV_PATCHES[1].name.size(), 79u);
    EXPECT_EQ(cv->CV_PATCHES[0].regs(), cv_patch{}.regs());
    EXPECT_TRUE(d.TARGET().PATCH_EXISTS(1));
    EXPECT_FALSE(d.TARGET().PATCH_EXISTS(2));
    EXPECT_TRUE(d.TARGET().KILL_PATCHES());
    EXPECT_EQ(cv->CV_NUM_PATCH(), 0);
}

struct CvFiles : CvTest {
    cvtest::InTempFolder folder{"cv_files"};
};

TEST_F(CvFiles, ModuleSavedAndLoadedThroughTheTarget)
{
    start();
    pm.FIND_PATTERN(0)->at(10, 4) = {1, 60, 4, 0x21};
    pm.APPEND_NEW_PATTERN()->at(0, 0) = {2, 30, 0, 0};
    pm.PATTLIST_INSERT(1, 1);
    pm.MODNAME = "Tune";
    cv->CV_PATCHES = {some_patch("Lead", 1), some_patch("Bass", 9)};
    const auto p0 = pm.FIND_PATTERN(0)->pw, p1 = pm.FIND_PATTERN(1)->pw;
    const auto patches = cv->CV_PATCHES;
    ASSERT_TRUE(d.TARGET().SAVE_MODULE("TUNE.MOD", core::sv_module));
    const Bytes file = read_file("TUNE.MOD"), info = read_file("TUNE.INF");
    EXPECT_EQ(file, CV_MODULE_FILE(pm, patches));
    EXPECT_EQ(info, CV_INFO_FILE("Tune", patches));
    // Saving again replaces both; nothing is left aside.
    ASSERT_TRUE(d.TARGET().SAVE_MODULE("TUNE.MOD", core::sv_module));
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2);

    struct load {
        const char* what;
        Bytes file;
        size_t body;
        bool info;
    };
    const load loads[] = {
        {"with info", file, 8, true},
        {"without info", file, 8, false},
        {"headerless", Bytes(file.begin() + 8, file.end()), 0, false},
    };
    for (const load& l : loads) {
        pm.KILL_PATTERNS();
        cv->CV_KILL_PATCHES();
        pm.MODNAME = "Unnamed";
        ASSERT_TRUE(
            d.TARGET().LOAD_MODULE(core::ModuleSource{l.file, l.body, l.info ? &info : nullptr, 0}))
            << l.what;
        ASSERT_EQ(pm.NOPATT, 2) << l.what;
        EXPECT_EQ(pm.FIND_PATTERN(0)->pw, p0) << l.what;
        EXPECT_EQ(pm.FIND_PATTERN(1)->pw, p1) << l.what;
        EXPECT_EQ(std::vector<int16_t>(pm.PATTLIST_ENTRIES().begin(), pm.PATTLIST_ENTRIES().end()),
                  (std::vector<int16_t>{0, 1}));
        ASSERT_EQ(cv->CV_NUM_PATCH(), 2) << l.what;
        EXPECT_EQ(cv->CV_PATCHES[1].regs(), patches[1].regs());
        EXPECT_EQ(cv->CV_PATCHES[0].name, l.info ? "Lead" : "Unnamed");
        EXPECT_EQ(pm.MODNAME, l.info ? "Tune" : "Unnamed");
    }
}

TEST_F(CvFiles, FailedLoadAndSaveChangeNothing)
{
    start();
    pm.FIND_PATTERN(0)->at(0, 0) = {1, 2, 3, 4};
    cv->CV_PATCHES = {some_patch("Kept", 1)};
    pm.MODNAME = "Kept";
    // Cut inside the patterns.
    const Bytes good = CV_MODULE_FILE(pm, cv->CV_PATCHES);
    const Bytes cut(good.begin(), good.begin() + 100);
    t.keys.key(' ');
    EXPECT_FALSE(d.TARGET().LOAD_MODULE(core::ModuleSource{cut, 8, nullptr, 0}));
    EXPECT_TRUE(t.keys.seen.back().contains("damaged"));
    EXPECT_EQ(pm.FIND_PATTERN(0)->at(0, 0), (core::pattern_word{1, 2, 3, 4}));
    EXPECT_EQ(cv->CV_NUM_PATCH(), 1);
    EXPECT_EQ(pm.MODNAME, "Kept");

    // A directory in the module file's place: said, and left as it was.
    fs::create_directory("DIR.MOD");
    t.keys.key(' ');
    EXPECT_FALSE(cv->CV_SAVE_MODULE("DIR.MOD"));
    EXPECT_TRUE(t.keys.seen.back().contains(TXT_CV_SAVE_FAILED));
    EXPECT_TRUE(fs::is_directory("DIR.MOD"));
    // The info file cannot be written: the user is told.
    std::ofstream("OLD.MOD") << "old";
    fs::create_directory("OLD.INF");
    t.keys.key(' ');
    EXPECT_FALSE(cv->CV_SAVE_MODULE("OLD.MOD"));
    EXPECT_TRUE(t.keys.seen.back().contains(TXT_CV_SAVE_FAILED));
    EXPECT_TRUE(fs::is_directory("OLD.INF"));
    // A full device fails the write.
    t.keys.key(' ');
    EXPECT_FALSE(cv->CV_SAVE_MODULE("/dev/full"));
    EXPECT_TRUE(t.keys.seen.back().contains(TXT_CV_SAVE_FAILED));
    EXPECT_TRUE(t.keys.empty());
}

TEST_F(CvFiles, FifoDeviceDirectoryOrHugeFileAreRefusedAtOnce)
{
    start();
    ASSERT_EQ(::mkfifo("PIPE.PAT", 0600), 0);
    fs::create_directory("DIR.PAT");
    // A patch header in front of far more than a patch: no patch file.
    Bytes huge = CV_PATCH_FILE(some_patch("Huge", 5));
    huge.resize(1 << 20, 'x');
    std::ofstream("HUGE.PAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(huge.data()),
               static_cast<std::streamsize>(huge.size()));
    // A FIFO with no writer (or reader) must not hold the editor up; should it, this ends the test.
    ::alarm(60);
    const std::pair<const char*, const char*> cases[] = {
        {"PIPE.PAT", TXT_CV_PATCH_LOAD_FAILED},
        {"/dev/zero", TXT_CV_PATCH_LOAD_FAILED},
        {"DIR.PAT", TXT_CV_PATCH_LOAD_FAILED},
        {"HUGE.PAT", TXT_NOT_VELK_PATCH},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        t.keys.seen.clear();
        cv_patch p = some_patch("Kept", 1);
        t.keys.type(name).key(ui::K_ENTER).key('x');
        EXPECT_FALSE(cv->CV_LOAD_PATCH(p));
        EXPECT_EQ(p, some_patch("Kept", 1));
        ASSERT_FALSE(t.keys.seen.empty());
        EXPECT_TRUE(t.keys.seen.back().contains(message));
    }
    // Nor does saving into a FIFO that nobody reads.
    t.keys.seen.clear();
    t.keys.type("PIPE.PAT").key(ui::K_ENTER).key('x');
    EXPECT_FALSE(cv->CV_SAVE_PATCH(some_patch("Kept", 1)));
    ASSERT_FALSE(t.keys.seen.empty());
    EXPECT_TRUE(t.keys.seen.back().contains(TXT_CV_PATCH_SAVE_FAILED));
    t.keys.key('x');
    EXPECT_FALSE(cv->CV_SAVE_MODULE("PIPE.PAT"));
    EXPECT_TRUE(t.keys.seen.back().contains(TXT_CV_SAVE_FAILED));
    ::alarm(0);
    EXPECT_TRUE(t.keys.empty());
}

// The console in its own process, reached through TRAKO_PDS as the running editor reaches it: a
// module loaded and played arrives whole, and one edit later only its pattern is sent again.
TEST(CvConsole, PlayingAModuleFillsTheConsoleAndAnEditSendsOnlyItsPattern)
{
    struct Folder {
        fs::path path;
        Folder()
        {
            char tmpl[] = "/tmp/trako-cv-model-XXXXXX";
            path = ::mkdtemp(tmpl);
        }
        ~Folder() { fs::remove_all(path); }
    } folder;
    const fs::path model_file = folder.path / "model.txt";
    host::pdstest::ConsoleProcess console({"--decode", "cv", "--model", model_file.string()});

    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    core::Dispatch d{pm, t.ui, samples};
    host::SteadyClock clock;
    host::Board board{clock};
    host::PortBus& bus = board.bus;
    ::setenv("TRAKO_PDS", console.socket.c_str(), 1);
    std::string why;
    auto card = std::make_unique<host::PdsCard>(host::console_from_env(&why));
    ::unsetenv("TRAKO_PDS");
    ASSERT_TRUE(why.empty()) << why;
    card->attach(bus);
    // Bytes go only once the console has served the connection: a console process that the
    // machine has not run yet is not a console that does not answer.
    ASSERT_TRUE(console.wait_log("connected\n"));
    pds::PdsLink link{board, t.ui};
    auto* cv = static_cast<CvTarget*>(&d.ADD_TARGET(std::make_unique<CvTarget>(link)));
    pm.MOD_TYPE = core::mt_corvalane;
    ASSERT_TRUE(d.INIT_TARGET());
    ASSERT_TRUE(pm.CREATE_PATTERNS());

    // A module as a file would bring it.
    pm.FIND_PATTERN(0)->at(0, 0) = {1, 49, 0, 0};
    pm.APPEND_NEW_PATTERN()->at(32, 3) = {2, 61, 0x0C, 0x30};
    pm.APPEND_NEW_PATTERN()->at(63, 5) = {1, 1, 0x0F, 0x03};
    const int16_t list[] = {0, 1, 2, 1};
    ASSERT_TRUE(pm.SET_PATTLIST(list));
    cv->CV_PATCHES = {some_patch("Lead", 1), some_patch("Bass", 50)};
    const Bytes module = CV_MODULE_FILE(pm, cv->CV_PATCHES);
    pm.KILL_PATTERNS();
    cv->CV_KILL_PATCHES();
    ASSERT_TRUE(d.TARGET().LOAD_MODULE(core::ModuleSource{module, 8, nullptr, 0}));
    d.PATT_CHANGED = d.PLST_CHANGED = d.PTCH_CHANGED = 1;  // as the core's loader marks it

    // "Play module": the update, then play.
    d.UPDATE_TARGET(core::UPD_ALL);
    d.PLAY_MOD(0);
    pm.FIND_PATTERN(2)->at(7, 0) = {2, 40, 0, 0};
    d.CHANGE_PATT(2);
    d.UPDATE_TARGET(core::UPD_ALL);
    d.PLAY_MOD(0);
    d.STOP_MOD();
    EXPECT_TRUE(t.keys.seen.empty());  // the link held
    card.reset();                      // the editor hangs up
    ASSERT_EQ(console.wait(), 0);

    std::ifstream in(model_file);
    ASSERT_TRUE(in) << "no model written";
    std::map<std::string, std::string> items;
    std::map<int, std::string> patterns, patches;
    for (std::string line; std::getline(in, line);) {
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        std::string rest;
        std::getline(ls >> std::ws, rest);
        if (key == "pattern" || key == "patch") {
            const int n = std::stoi(rest);
            (key == "pattern" ? patterns : patches)[n] = rest.substr(rest.find(' ') + 1);
        } else {
            items[key] = rest;
        }
    }
    auto hex = [](const uint8_t* p, size_t n) {
        static const char digits[] = "0123456789ABCDEF";
        std::string s;
        for (size_t i = 0; i < n; ++i) (s += digits[p[i] >> 4]) += digits[p[i] & 15];
        return s;
    };
    EXPECT_EQ(items["inits"], "1");
    EXPECT_EQ(items["area"], "20 1044 99348");
    EXPECT_EQ(items["list"], "0 1 2 1 end");
    EXPECT_EQ(items["sent"], "0 1 2 2");
    EXPECT_EQ(items["playing"], "0");
    ASSERT_EQ(patterns.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        Bytes words;
        for (const core::pattern_word& w : pm.FIND_PATTERN(i)->pw)
            words.insert(words.end(), {w.inst, w.note, w.fx, w.fxdata});
        EXPECT_EQ(patterns[i], hex(words.data(), words.size())) << "pattern " << i;
    }
    ASSERT_EQ(patches.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const auto r = cv->CV_PATCHES[static_cast<size_t>(i)].regs();
        EXPECT_EQ(patches[i], hex(r.data(), r.size())) << "patch " << i;
    }
    // The log has a readable line for each command.
    const std::string log = host::pdstest::slurp(console.log);
    EXPECT_NE(log.find("cmd DE init pattlist=20 pattdata=1044 instblk=99348"), std::string::npos);
    EXPECT_NE(log.find("cmd 44 pattern 2 bank=1 data=1536"), std::string::npos);
    EXPECT_NE(log.find("cmd 43 pattern list n=5 data=10: 0 1 2 1 end"), std::string::npos);
    EXPECT_NE(log.find("cmd 50 play"), std::string::npos);
}

}  // namespace
}  // namespace targets
