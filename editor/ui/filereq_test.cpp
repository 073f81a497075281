#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "editor/ui/testing.h"

namespace fs = std::filesystem;

namespace ui {
namespace {

// A directory of files to choose from, and the current directory moved into it.
class UiFileRequest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/trako-fr-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        write("song.mod", 1234);
        write("B.MOD", 7);
        write("notes.txt", 1);
        write(".hidden.mod", 1);
        fs::create_directory(dir_ + "/sub");
        fs::create_directory(dir_ + "/Alpha");
        write("sub/deep.mod", 99);
        ASSERT_EQ(mkfifo((dir_ + "/pipe.mod").c_str(), 0600), 0);
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
        if (const char* h = std::getenv("HOME")) old_home_ = h;
        setenv("HOME", dir_.c_str(), 1);
    }
    void TearDown() override
    {
        fs::current_path(old_cwd_);
        if (old_home_.empty())
            unsetenv("HOME");
        else
            setenv("HOME", old_home_.c_str(), 1);
        fs::remove_all(dir_);
    }
    void write(const std::string& name, size_t size)
    {
        std::ofstream(dir_ + "/" + name) << std::string(size, 'x');
    }
    // The list lines shown at the first key, rows 6-19 from column 22.
    std::vector<std::string> lines(size_t snapshot = 0)
    {
        std::vector<std::string> v;
        for (int y = 6; y < 20; ++y) {
            std::string s = t.keys.seen.at(snapshot).text(y, 22, 37);
            s.erase(s.find_last_not_of(' ') + 1);
            v.push_back(s);
        }
        return v;
    }
    std::string request(const char* path, const char* patt)
    {
        const char* r = t.ui.FILE_REQUEST(path, patt, "Load module");
        return r ? r : "(escaped)";
    }

    TestUi t;
    std::string dir_, old_home_;
    fs::path old_cwd_;
};

TEST_F(UiFileRequest, FirstUseStartsInTheCurrentDirectoryAndRemembers)
{
    EXPECT_EQ(t.ui.paths.FIND_PATH("ptn_path"), nullptr);
    t.keys.type("TEST").key(K_ENTER);
    EXPECT_EQ(request("#ptn_path", "*.PTN"), "./TEST.PTN");
    ASSERT_NE(t.ui.paths.GET_PATH("ptn_path"), nullptr);
    EXPECT_STREQ(t.ui.paths.GET_PATH("ptn_path"), ".");
    EXPECT_EQ(t.ui.paths.PATHS_CHANGED, 1);
    EXPECT_EQ(t.ui.FR_LAST_PATH, ".");
    // next time it starts in the directory chosen: go into sub and pick a name there
    t.keys.ext(S_DOWN).ext(S_DOWN).ext(S_DOWN).ext(S_DOWN).key(' ');  // "/", "~", "..", Alpha, sub
    t.keys.type("x").key(K_ENTER);
    EXPECT_EQ(request("#ptn_path", "*.*"), "./sub/x");  // the cursor starts on a drive
    EXPECT_STREQ(t.ui.paths.GET_PATH("ptn_path"), "./sub");
    t.keys.key(K_ESC);
    EXPECT_EQ(request("#ptn_path", "*.*"), "(escaped)");
    EXPECT_TRUE(t.keys.seen.back().contains("Path: ./sub"));
    EXPECT_STREQ(t.ui.paths.GET_PATH("ptn_path"), "./sub");  // Escape changes nothing
    EXPECT_EQ(t.ui.paths.count(), 1u);
}

TEST_F(UiFileRequest, EscapeOnANewKeyLeavesItAtTheCurrentDirectory)
{
    host::TextMemory before = t.mem;
    t.keys.key(K_ESC);
    EXPECT_EQ(request("#sb_ptch_path", "*.PAT"), "(escaped)");
    EXPECT_STREQ(t.ui.paths.GET_PATH("sb_ptch_path"), ".");
    EXPECT_EQ(t.mem, before);
    EXPECT_EQ(t.ui.FR_ROOT, nullptr);
}

TEST_F(UiFileRequest, BoxAndListLayout)
{
    t.keys.key(K_ESC);
    request(".", "*.MOD");
    const host::TextMemory& s = t.keys.seen[0];
    EXPECT_EQ(s.ch(20, 5), BOX_TL);
    EXPECT_EQ(s.ch(59, 23), BOX_BR);
    EXPECT_EQ(s.text(5, 34, 11), "Load module");  // 20 + 19 - 5
    EXPECT_EQ(s.text(20, 21, 38), std::string(38, char(196)));
    EXPECT_EQ(s.text(21, 22, 7), "Path: .");
    EXPECT_EQ(s.text(21, 42, 14), "Pattern: *.MOD");
    EXPECT_EQ(s.text(22, 22, 9), "Filename:");
    // drives, "..", directories, then the matching files (case-insensitive, regular files only,
    // sorted, no hidden ones) with their sizes at column 50
    auto file = [](std::string name, std::string size) {
        return name + std::string(28 - name.size() + 8 - size.size(), ' ') +
               size;  // size to col 57
    };
    const std::vector<std::string> want = {"[/]",
                                           "[~]",
                                           "[..]",
                                           "[Alpha]",
                                           "[sub]",
                                           file("B.MOD", "7"),
                                           file("song.mod", "1234"),
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           ""};
    EXPECT_EQ(lines(), want);
    EXPECT_EQ(s.att(22, 6), 0x70);  // the cursor on the first line
    EXPECT_EQ(s.att(22, 7), 7);
    EXPECT_EQ(s.att(56, 22), 7);
    EXPECT_EQ(s.att(32, 22), 0x70);  // the typing position
}

TEST_F(UiFileRequest, MovingOntoAFileTakesItsNameButADirectoryDoesNot)
{
    t.keys.type("ab");
    for (int i = 0; i < 5; ++i) t.keys.ext(S_DOWN);  // onto B.MOD
    t.keys.ext(S_DOWN).ext(S_UP).ext(S_UP);          // song.mod, B.MOD, back onto [sub]
    t.keys.key(K_ENTER);
    EXPECT_EQ(request(".", "*.MOD"), "./B.MOD");
    EXPECT_EQ(t.keys.seen[2].text(22, 32, 3), "ab ");  // typed, cursor on directories
    // seen[i] is the screen at key byte i: after the fifth Down (bytes 2-11) comes byte 12
    EXPECT_EQ(t.keys.seen[12].text(22, 32, 6), "B.MOD ");
    EXPECT_EQ(t.keys.seen[14].text(22, 32, 9), "song.mod ");
    EXPECT_EQ(t.keys.seen[18].text(22, 32, 6), "B.MOD ");
}

TEST_F(UiFileRequest, ExtensionRules)
{
    struct Case {
        const char* typed;
        const char* patt;
        const char* result;
    } cases[] = {
        {"SONG", "*.MOD", "./SONG.MOD"},
        {"SONG.TXT", "*.MOD", "./SONG.MOD"},
        {"song.mod", "*.MOD", "./song.mod"},  // its own extension in another case stays
        {"my.song.v2", "*.MOD", "./my.song.MOD"},
        {"TEST", "*.*", "./TEST"},
        {".rc", "*.CFG", "./.rc.CFG"},
        {"a/b\\c", "*.MOD", "./abc.MOD"},  // no path separators in a typed name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        t.keys.type(c.typed).key(K_ENTER);
        EXPECT_EQ(request(".", c.patt), c.result);
    }
}

TEST_F(UiFileRequest, EditingTheName)
{
    // Enter with no name does nothing; Backspace removes; a long name is kept whole
    const std::string long_name = "a_rather_long_module_name_for_a_song.mod";
    t.keys.key(K_ENTER).type("xy").key(K_BACKSPACE).key(K_BACKSPACE).key(K_BACKSPACE).key(K_ENTER);
    t.keys.key(18).key(9);  // control characters are no part of a name
    t.keys.type(long_name).key(K_ENTER);
    EXPECT_EQ(request(".", "*.MOD"), "./" + long_name);
    // the field shows the end of a long name and stays inside the box
    const host::TextMemory& s = t.keys.seen.back();
    EXPECT_EQ(s.text(22, 32, 24), long_name.substr(long_name.size() - 24));
    EXPECT_EQ(s.ch(59, 22), BOX_V);
}

TEST_F(UiFileRequest, UpDirectoryAndDrives)
{
    fs::current_path(dir_ + "/sub");
    // ".." from "." is the real parent
    t.keys.ext(S_DOWN).ext(S_DOWN).key(' ').type("f").key(K_ENTER);
    EXPECT_EQ(request(".", "*.*"), dir_ + "/f");
    EXPECT_TRUE(t.keys.seen.back().contains("[sub]"));
    // ".." from a full path cuts its last part, also with a slash at the end
    std::string start = dir_ + "/sub";
    t.keys.ext(S_DOWN).ext(S_DOWN).key(' ').type("g").key(K_ENTER);
    EXPECT_EQ(request(start.c_str(), "*.*"), dir_ + "/g");
    t.keys.ext(S_DOWN).ext(S_DOWN).key(' ').type("g").key(K_ENTER);
    EXPECT_EQ(request((start + "/").c_str(), "*.*"), dir_ + "/g");
    // the "/" drive is the root, which has no ".."
    t.keys.key(' ').type("r").key(K_ENTER);
    EXPECT_EQ(request(start.c_str(), "*.*"), "/r");
    EXPECT_TRUE(t.keys.seen.back().contains("[etc]"));
    EXPECT_FALSE(t.keys.seen.back().contains("[..]"));
    // the "~" drive is the home directory
    t.keys.ext(S_DOWN).key(' ').type("h").key(K_ENTER);
    EXPECT_EQ(request("/", "*.*"), dir_ + "/h");
    // a literal directory is not remembered
    EXPECT_EQ(t.ui.paths.count(), 0u);
    // Space on a file does nothing
    t.keys.ext(S_DOWN).ext(S_DOWN).ext(S_DOWN).key(' ').key(K_ENTER);
    EXPECT_EQ(request(start.c_str(), "*.*"), start + "/deep.mod");
}

TEST_F(UiFileRequest, LongAndManyDottedNames)
{
    const std::string name = "A.Very.Long.Name.With.Many.Dots.mod";
    write(name, 5);
    // list: "/", "~", "..", Alpha, sub, the long name, B.MOD, song.mod
    for (int i = 0; i < 5; ++i) t.keys.ext(S_DOWN);
    t.keys.key(K_ENTER);
    EXPECT_EQ(request(".", "*.MOD"), "./" + name);  // chosen and returned whole
    const host::TextMemory& s = t.keys.seen.back();
    EXPECT_EQ(s.text(11, 22, 27), name.substr(0, 26) + char(175));  // cut in the list, marked
    EXPECT_EQ(s.text(11, 49, 9), "        5");
}

TEST_F(UiFileRequest, NamesOutsideAsciiShowInCodePage437AndStayUtf8)
{
    write(
        "\xc3\x9c"
        "bung.mod",
        3);                                        // "Übung.mod"
    write("x\xffy.mod", 4);                        // not UTF-8 at all
    fs::create_directory(dir_ + "/\xe2\x82\xac");  // a directory named by the euro sign
    // list: "/", "~", "..", Alpha, sub, the euro, B.MOD, song.mod, x?y.mod, Übung.mod
    t.keys.key(0x81).key(0x81).key(K_BACKSPACE).type("ber").key(K_ENTER);  // "über" typed
    EXPECT_EQ(request(".", "*.MOD"),
              "./\xc3\xbc"
              "ber.MOD");
    const host::TextMemory& s = t.keys.seen.back();
    EXPECT_EQ(s.text(22, 32, 4),
              "\x81"
              "ber");  // the name field shows it as typed
    std::vector<std::string> want = {"[/]", "[~]", "[..]", "[Alpha]", "[sub]", "[?]"};
    auto file = [](std::string name, std::string size) {
        return name + std::string(28 - name.size() + 8 - size.size(), ' ') + size;
    };
    want.push_back(file("B.MOD", "7"));
    want.push_back(file("song.mod", "1234"));
    want.push_back(file("x?y.mod", "4"));
    want.push_back(
        file("\x9a"
             "bung.mod",
             "3"));
    want.resize(14);
    EXPECT_EQ(lines(), want);
    // chosen from the list, the name comes back as it is on the disk
    for (int i = 0; i < 9; ++i) t.keys.ext(S_DOWN);
    t.keys.key(K_ENTER);
    EXPECT_EQ(request(".", "*.MOD"),
              "./\xc3\x9c"
              "bung.mod");
}

TEST_F(UiFileRequest, OverLongPathsAreRefused)
{
    const std::string deep = "/" + std::string(1020, 'd');
    t.keys.type("name").key(K_ENTER).key(' ').key(K_ESC);
    EXPECT_EQ(request(deep.c_str(), "*.MOD"), "(escaped)");
    bool said = false;
    for (const auto& m : t.keys.seen) said = said || m.contains("Path too long");
    EXPECT_TRUE(said);
}

TEST_F(UiFileRequest, UnreadableDirectoryListsTheDrivesOnly)
{
    t.keys.type("n").key(K_ENTER);
    EXPECT_EQ(request("/no/such/dir", "*.MOD"), "/no/such/dir/n.MOD");
    const std::vector<std::string> want = {"[/]", "[~]", "", "", "", "", "",
                                           "",    "",    "", "", "", "", ""};
    EXPECT_EQ(lines(), want);
}

TEST_F(UiFileRequest, ScrollingAndPages)
{
    fs::create_directory(dir_ + "/many");
    for (int i = 0; i < 30; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "f%02d.mod", i);
        write(std::string("many/") + n, static_cast<size_t>(i));
    }
    const std::string many = dir_ + "/many";
    // list: "/", "~", "..", f00 .. f29  (33 lines)
    for (int i = 0; i < 14; ++i) t.keys.ext(S_DOWN);  // the 15th line scrolls into row 19
    t.keys.ext(0x51);                                 // Page Down: 8 more, list and cursor
    t.keys.ext(S_UP);
    t.keys.ext(0x49);  // Page Up
    t.keys.key(K_ENTER);
    EXPECT_EQ(request(many.c_str(), "*.MOD"), many + "/f10.mod");
    // after 14 Downs (key 14, seen[28]): top is line 1 ("~"), cursor on row 13 = f11
    const host::TextMemory& after = t.keys.seen[28];
    EXPECT_EQ(after.text(6, 22, 3), "[~]");
    EXPECT_EQ(after.text(19, 22, 7), "f11.mod");
    EXPECT_EQ(after.att(22, 19), 0x70);
    EXPECT_EQ(after.text(22, 32, 7), "f11.mod");
    // after Page Down: top line 9 (f06), the cursor still on row 13, now f19
    const host::TextMemory& paged = t.keys.seen[30];
    EXPECT_EQ(paged.text(6, 22, 7), "f06.mod");
    EXPECT_EQ(paged.text(19, 22, 7), "f19.mod");
    EXPECT_EQ(paged.att(22, 19), 0x70);
    EXPECT_EQ(paged.text(22, 32, 7), "f19.mod");
    // Up, then Page Up: back by 8 with the cursor along, to f10 on row 12
    const host::TextMemory& back = t.keys.seen[34];
    EXPECT_EQ(back.text(6, 22, 3), "[~]");
    EXPECT_EQ(back.text(18, 22, 7), "f10.mod");
    EXPECT_EQ(back.att(22, 18), 0x70);
}

TEST(UiRememberedPaths, SaveAndLoad)
{
    RememberedPaths a;
    EXPECT_EQ(a.NEW_PATH("ptn_path", "."), 1);
    EXPECT_EQ(a.NEW_PATH("cv_mod_path", "/music/cv"), 1);
    EXPECT_EQ(a.NEW_PATH("ptn_path", "/music/ptn"), 1);  // replaced, not added
    EXPECT_EQ(a.count(), 2u);
    EXPECT_EQ(a.NEW_PATH("long", std::string(1024, 'p').c_str()), 0);
    EXPECT_EQ(a.count(), 2u);
    FILE* f = std::tmpfile();
    ASSERT_TRUE(a.SAVE_PATHS(f));
    std::rewind(f);
    std::string bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes += static_cast<char>(c);
    EXPECT_EQ(bytes, std::string("\x02\x00ptn_path\0/music/ptn\0cv_mod_path\0/music/cv\0", 44));
    std::rewind(f);
    RememberedPaths b;
    ASSERT_TRUE(b.LOAD_PATHS(f));
    std::fclose(f);
    EXPECT_STREQ(b.GET_PATH("ptn_path"), "/music/ptn");
    EXPECT_STREQ(b.GET_PATH("cv_mod_path"), "/music/cv");
    EXPECT_EQ(b.DP_ROOT->name, "ptn_path");  // in list order
    EXPECT_EQ(b.PATHS_CHANGED, 1);
    EXPECT_EQ(b.GET_PATH("PTN_PATH"), nullptr);  // keys are case-sensitive
}

TEST(UiRememberedPaths, DamagedAndShortLists)
{
    auto load = [](const std::string& bytes, RememberedPaths& p) {
        FILE* f = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::rewind(f);
        bool ok = p.LOAD_PATHS(f);
        std::fclose(f);
        return ok;
    };
    {
        // the count says 3, the file holds one pair and half of another
        RememberedPaths p;
        EXPECT_TRUE(load(std::string("\x03\x00"
                                     "a\0/x\0b\0/y",
                                     11),
                         p));
        EXPECT_EQ(p.count(), 1u);
        EXPECT_STREQ(p.GET_PATH("a"), "/x");
    }
    {
        // a text past 1023 characters ends the list; what came before it stays
        RememberedPaths p;
        p.NEW_PATH("keep", "/k");
        std::string bytes = std::string(
                                "\x03\x00"
                                "a\0/x\0",
                                7) +
                            std::string(2000, 'z') + '\0';
        EXPECT_FALSE(load(bytes, p));
        EXPECT_EQ(p.count(), 2u);
        EXPECT_STREQ(p.GET_PATH("a"), "/x");
    }
    {
        RememberedPaths p;
        EXPECT_TRUE(load("", p));
        EXPECT_EQ(p.count(), 0u);
    }
}

TEST(UiRememberedPaths, LoadThenSaveIsByteIdentical)
{
    const std::string golden(
        "\x03\x00"
        "ptn_path\0/a/b\0smp_path\0.\0gu_mod_path\0/m o d\0",
        46);
    FILE* in = std::tmpfile();
    std::fwrite(golden.data(), 1, golden.size(), in);
    std::rewind(in);
    RememberedPaths p;
    ASSERT_TRUE(p.LOAD_PATHS(in));
    std::fclose(in);
    FILE* out = std::tmpfile();
    ASSERT_TRUE(p.SAVE_PATHS(out));
    std::rewind(out);
    std::string again;
    for (int c; (c = std::fgetc(out)) != EOF;) again += static_cast<char>(c);
    std::fclose(out);
    EXPECT_EQ(again, golden);
}

TEST(UiRememberedPaths, WriteFailureIsReported)
{
    RememberedPaths a;
    a.NEW_PATH("k", "/p");
    FILE* f = std::fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    EXPECT_FALSE(a.SAVE_PATHS(f));
    std::fclose(f);
}

TEST(UiWildcard, Matching)
{
    EXPECT_TRUE(WILDCARD_MATCH("*.MOD", "song.mod"));
    EXPECT_TRUE(WILDCARD_MATCH("*.MOD", "SONG.MOD"));
    EXPECT_FALSE(WILDCARD_MATCH("*.MOD", "song.mod.bak"));
    EXPECT_FALSE(WILDCARD_MATCH("*.MOD", "mod"));
    EXPECT_TRUE(WILDCARD_MATCH("*.*", "README"));
    EXPECT_TRUE(WILDCARD_MATCH("f?.ptn", "F1.PTN"));
    EXPECT_FALSE(WILDCARD_MATCH("f?.ptn", "F10.PTN"));
    EXPECT_TRUE(WILDCARD_MATCH("**.bnk", "x.bnk"));
}

}  // namespace
}  // namespace ui
