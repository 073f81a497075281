// The file requester: drives (the root and the home directory here), directories and the files
// that match a pattern, walked with the cursor keys; and the remembered directory of each kind of
// file.
#include "editor/ui/filereq.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "editor/host/screen/cp437.h"
#include "editor/ui/ui.h"

namespace fs = std::filesystem;

namespace ui {

// ---- remembered paths ----

RememberedPaths::~RememberedPaths()
{
    // The nodes are taken off one at a time. Left to the default destructor, each node would
    // destroy the next inside its own destruction, and a long list would go deep into the stack.
    std::unique_ptr<dir_path> chain = std::move(DP_ROOT);
    while (chain) chain = std::move(chain->next);
}

// A linear search for the exact name, case included. The node belongs to the list and stays at its
// address while the list lives, also when others are added.
dir_path* RememberedPaths::FIND_PATH(const char* name) const
{
    if (!name) return nullptr;
    for (dir_path* d = DP_ROOT.get(); d; d = d->next.get())
        if (d->name == name) return d;
    return nullptr;
}

// Returns 1 when the path is stored and 0 for a null or over-long text. A known name gets the new
// path in its old place, so names stay unique and the order is kept.
int RememberedPaths::NEW_PATH(const char* name, const char* path)
{
    if (!name || !path) return 0;
    if (std::strlen(name) > PATH_TEXT_MAX || std::strlen(path) > PATH_TEXT_MAX) return 0;
    if (dir_path* d = FIND_PATH(name)) {
        d->path = path;
    } else {
        auto e = std::make_unique<dir_path>();
        e->name = name;
        e->path = path;
        // Taken before the move, which leaves e empty.
        dir_path* raw = e.get();
        if (DP_LAST)
            DP_LAST->next = std::move(e);
        else
            DP_ROOT = std::move(e);
        DP_LAST = raw;
    }
    PATHS_CHANGED = 1;
    return 1;
}

// The text belongs to the node: copy it before NEW_PATH is called for the same name. Null when the
// name is unknown.
const char* RememberedPaths::GET_PATH(const char* name) const
{
    const dir_path* d = FIND_PATH(name);
    return d ? d->path.c_str() : nullptr;
}

size_t RememberedPaths::count() const
{
    size_t n = 0;
    for (const dir_path* d = DP_ROOT.get(); d; d = d->next.get()) ++n;
    return n;
}

bool RememberedPaths::SAVE_PATHS(FILE* f) const
{
    if (!f) return false;
    // The count is stored in two bytes, low byte first, so at most 65535 records are written and
    // the loop below stops at the same number.
    size_t n = std::min<size_t>(count(), 0xFFFF);
    uint8_t cnt[2] = {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)};
    if (std::fwrite(cnt, 1, 2, f) != 2) return false;
    size_t i = 0;
    for (const dir_path* d = DP_ROOT.get(); d && i < n; d = d->next.get(), ++i) {
        // The + 1 writes the closing NUL too, which is how LOAD_PATHS finds the end of a text.
        if (std::fwrite(d->name.c_str(), 1, d->name.size() + 1, f) != d->name.size() + 1)
            return false;
        if (std::fwrite(d->path.c_str(), 1, d->path.size() + 1, f) != d->path.size() + 1)
            return false;
    }
    return true;
}

// Adds the records to the list that is there; a name already known gets the path from the file.
// False for a null file or an over-long text. A file that ends early still gives true, and the
// whole records before its end are kept. Loading goes through NEW_PATH, so it sets PATHS_CHANGED.
bool RememberedPaths::LOAD_PATHS(FILE* f)
{
    if (!f) return false;
    uint8_t cnt[2];
    if (std::fread(cnt, 1, 2, f) != 2) return true;  // nothing there: nothing to load
    const unsigned n = cnt[0] | cnt[1] << 8;
    // Read one NUL-terminated text. 1: read; 0: the file ended; -1: too long.
    auto text = [&](std::string& s) {
        s.clear();
        for (;;) {
            int c = std::fgetc(f);
            if (c == EOF) return 0;
            if (c == 0) return 1;
            // Checked after the NUL, so a text of exactly PATH_TEXT_MAX characters is still read.
            if (s.size() == PATH_TEXT_MAX) return -1;
            s += static_cast<char>(c);
        }
    };
    bool sound = true;
    for (unsigned i = 0; i < n; ++i) {
        std::string k, p;
        int a = text(k);
        // The path is read only after a whole name; otherwise b takes over the name's result.
        int b = a > 0 ? text(p) : a;
        if (a < 0 || b < 0) sound = false;
        if (a <= 0 || b <= 0) break;  // an over-long or unterminated record ends the list
        NEW_PATH(k.c_str(), p.c_str());
    }
    return sound;
}

// ---- wildcards ----

namespace {
// Compares byte by byte without regard to case. At a star it tries the rest of the pattern at each
// later place: "*.mod" on "a.b.mod" fails at ".b.mod" and matches at ".mod". '?' takes one byte,
// so a UTF-8 character of two bytes needs two.
bool match_from(const char* p, const char* s)
{
    for (; *p; ++p, ++s) {
        if (*p == '*') {
            while (p[1] == '*') ++p;
            // A star at the end takes whatever is left, also nothing.
            if (!p[1]) return true;
            // The end of the name need not be tried: what follows the stars begins with something
            // that needs a byte.
            for (const char* t = s; *t; ++t)
                if (match_from(p + 1, t)) return true;
            return false;
        }
        if (!*s) return false;
        if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) !=
                             std::tolower(static_cast<unsigned char>(*s)))
            return false;
    }
    // The pattern is used up, so the name must be too: "a" does not match "ab".
    return *s == 0;
}
}  // namespace

bool WILDCARD_MATCH(const char* patt, const char* name)
{
    if (!patt || !name) return false;
    // "*.*" stands for every name, also one without a dot such as "README", which match_from would
    // refuse.
    if (std::strcmp(patt, "*.*") == 0 || std::strcmp(patt, "*") == 0) return true;
    return match_from(patt, name);
}

// ---- the list ----

namespace {

constexpr int LIST_ROWS = 14;
constexpr int LIST_X = 22, LIST_Y = 6, LIST_END = 58;  // list area columns 22-58, rows 6-19
constexpr size_t NAME_MAX_LEN = 255;                   // a file name as the system allows it
constexpr int NAME_SHOWN = 24;                         // what the name field shows of it
constexpr uint8_t CUT_MARK = 175;                      // the CP437 double arrow at a cut name

// The directory a requester path stands for: an empty path is the root.
fs::path dir_of(const std::string& path) { return path.empty() ? fs::path("/") : fs::path(path); }

std::string join(const std::string& dir, const std::string& name)
{
    // Avoids a double slash: "/" and "a" give "/a". An empty dir gives "/a" as well, in line with
    // dir_of.
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The directory above: the real parent, also of "." and other relative paths.
std::string parent_of(const std::string& path)
{
    std::error_code ec;
    // Worked out on the text of the path. With /home/x as the current directory, "." becomes
    // "/home/x/./", is normalised to "/home/x/" and loses its slash below, and the result is
    // "/home". The parent of "/" is "/" itself.
    fs::path p = fs::absolute(dir_of(path), ec).lexically_normal();
    if (ec) return path;
    if (!p.has_filename() && p != p.root_path()) p = p.parent_path();  // "a/b/" is "a/b"
    return p.parent_path().string();
}

// Names on this system are UTF-8, while the screen and the keyboard speak code page 437.

// Length of the UTF-8 sequence that starts at s[i] and is whole, or 0 when it is not one.
size_t utf8_length(const std::string& s, size_t i)
{
    // 0xC0, 0xC1 and 0xF5 upwards begin no valid sequence, and a continuation byte begins none
    // either; they give 0.
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t n = b < 0x80                ? 1
                     : b >= 0xC2 && b < 0xE0 ? 2
                     : b >= 0xE0 && b < 0xF0 ? 3
                     : b >= 0xF0 && b < 0xF5 ? 4
                                             : 0;
    // Must come before the loop, which reads up to s[i + n - 1].
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

// A name as the screen shows it: one cell per character, '?' for a character that code page 437
// lacks and for each byte that is no part of a UTF-8 character.
std::string for_screen(const std::string& name)
{
    std::string out;
    for (size_t i = 0; i < name.size();) {
        const size_t n = utf8_length(name, i);
        if (n <= 1) {
            const auto b = static_cast<unsigned char>(name[i]);
            // Control characters and 0x7F are shown as '?' too, though they are whole characters.
            out += n == 1 && b >= 0x20 && b != 0x7F ? static_cast<char>(b) : '?';
            ++i;
            continue;
        }
        auto b = [&](size_t k) {
            return static_cast<char32_t>(static_cast<unsigned char>(name[i + k]));
        };
        // Puts the payload bits together: C3 A9 gives 3 << 6 | 0x29 = 0xE9, which code page 437
        // has at 0x82.
        char32_t u = n == 2   ? (b(0) & 0x1F) << 6 | (b(1) & 0x3F)
                     : n == 3 ? (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F)
                              : (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 |
                                    (b(3) & 0x3F);
        const int c = host::unicode_to_cp437(u);
        out += c >= 0x80 ? static_cast<char>(c) : '?';
        i += n;
    }
    return out;
}

// A typed character of code page 437 as it goes into a name.
std::string typed_char(uint8_t c)
{
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    // The reverse of for_screen, so that a typed name matches the UTF-8 names on disk. 0x82 is
    // U+00E9 and becomes C3 A9; 0xB0 is U+2591 and becomes E2 96 91. Code page 437 has no
    // character that needs four bytes.
    const char32_t u = host::cp437_to_unicode(c);
    std::string out;
    if (u < 0x800) {
        out += static_cast<char>(0xC0 | u >> 6);
    } else {
        out += static_cast<char>(0xE0 | u >> 12);
        out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
    }
    out += static_cast<char>(0x80 | (u & 0x3F));
    return out;
}

// Backspace takes off a whole character.
void drop_last_char(std::string& name)
{
    if (name.empty()) return;
    // Goes back over at most three continuation bytes to where the last character may begin.
    size_t i = name.size() - 1;
    while (i > 0 && name.size() - i < 4 && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80)
        --i;
    if (utf8_length(name, i) != name.size() - i) i = name.size() - 1;  // a stray byte goes alone
    name.erase(i);
}

// An order without regard to case for std::sort. Names that differ only in case count as equal, so
// their order among themselves is not fixed.
bool less_name(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

void Ui::FREE_DIR()
{
    std::unique_ptr<fr_node> chain = std::move(FR_ROOT);
    while (chain) chain = std::move(chain->next);
    // Without this the next ADD_FR_NODE would append to a deleted node. Any fr_node pointer a
    // caller still holds is dead after this call.
    FR_LAST = nullptr;
}

// Appends at the end in constant time through FR_LAST, so the order of the calls is the order on
// the screen.
void Ui::ADD_FR_NODE(const char* name, uint32_t size, int dir)
{
    auto n = std::make_unique<fr_node>();
    n->name = name ? name : "";
    n->size = size;
    n->dir = static_cast<int16_t>(dir);
    fr_node* raw = n.get();
    if (FR_LAST)
        FR_LAST->next = std::move(n);
    else
        FR_ROOT = std::move(n);
    FR_LAST = raw;
}

// Counts from the given node, 0 being the node itself; null for a negative n or past the end.
fr_node* Ui::FIND_FR_NODE(fr_node* node, int n)
{
    if (n < 0) return nullptr;
    for (int i = 0; node && i < n; ++i) node = node->next.get();
    return node;
}

// Builds the list anew in the order drives, "..", directories, files, the last two sorted by name.
// The pattern applies to files only.
void Ui::READ_DIR(const char* path, const char* patt)
{
    FREE_DIR();
    ADD_FR_NODE("/", 0, FR_DRIVE);
    if (const char* home = std::getenv("HOME"); home && *home) ADD_FR_NODE("~", 0, FR_DRIVE);

    const std::string p = path ? path : "";
    const fs::path dir = dir_of(p);
    std::vector<std::string> dirs;
    std::vector<std::pair<std::string, uint32_t>> files;
    std::error_code ec;
    // A directory we may not read gives an empty walk without an error, so ".." is still added and
    // the user can go up. A missing one sets ec.
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) return;  // a directory that cannot be searched lists the drives only
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;  // "." and hidden entries
        std::error_code e2;
        // Only directories and regular files: a FIFO or device is never opened by accident.
        if (it->is_directory(e2)) {
            // is_directory follows links, so a link to a directory can be entered like one.
            dirs.push_back(name);
        } else if (it->is_regular_file(e2) && WILDCARD_MATCH(patt, name.c_str())) {
            uintmax_t size = it->file_size(e2);
            // A file whose size cannot be read is still listed.
            if (e2) size = 0;
            // The node holds 32 bits; a file of 5 GiB is listed with 4294967295 rather than a
            // wrapped size.
            files.emplace_back(name, static_cast<uint32_t>(std::min<uintmax_t>(size, 0xFFFFFFFFu)));
        }
    }
    std::sort(dirs.begin(), dirs.end(), less_name);
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return less_name(a.first, b.first); });
    std::error_code e3;
    // Links and dots are resolved first, so another spelling of the root gets no ".." either.
    if (fs::weakly_canonical(fs::absolute(dir, e3), e3) != fs::path("/"))
        ADD_FR_NODE("..", 0, FR_DIR);
    for (const auto& d : dirs) ADD_FR_NODE(d.c_str(), 0, FR_DIR);
    for (const auto& [name, size] : files) ADD_FR_NODE(name.c_str(), size, FR_FILE);
}

void Ui::fr_line(const fr_node* node, int row, bool high)
{
    // The whole row is blanked first, which also removes the inverse cells of a former highlight.
    // A null node leaves it blank.
    for (int x = LIST_X; x <= LIST_END; ++x) SCRPUT(x, row, ' ', TEXT_ATT);
    if (!node) return;
    const uint8_t att = high ? INVERSE(TEXT_ATT) : TEXT_ATT;
    // A name too long for the list is cut with a marker; the node keeps it whole.
    auto cut = [](const std::string& name, size_t room) {
        return name.size() <= room ? name : name.substr(0, room - 1) + static_cast<char>(CUT_MARK);
    };
    const std::string name = for_screen(node->name);
    // 27 cells for a file end at column 48, clear of the size at 50. A directory has no size, and
    // 35 cells with two brackets fill the 37 columns. The cut counts cells, as for_screen has made
    // each character one byte.
    std::string shown = node->dir == FR_FILE ? cut(name, 27) : "[" + cut(name, 35) + "]";
    for (size_t i = 0; i < shown.size(); ++i)
        SCRPUT(LIST_X + static_cast<int>(i), row, static_cast<uint8_t>(shown[i]), att);
    if (node->dir == FR_FILE) {
        char size[16];
        std::snprintf(size, sizeof size, "%8lu", static_cast<unsigned long>(node->size));
        for (int i = 0; size[i] && 50 + i <= LIST_END; ++i)
            SCRPUT(50 + i, row, static_cast<uint8_t>(size[i]), att);
    }
}

// y picks both the node, counted from the given one, and the row. Rows past the end of the list
// are not touched, so redraw_list blanks them first.
void Ui::OUT_FR_NODE(fr_node* node, int num, int y)
{
    fr_node* n = FIND_FR_NODE(node, y);
    for (int i = 0; i < num && n; ++i, n = n->next.get()) fr_line(n, LIST_Y + y + i, false);
}

void Ui::HIGHLIGHT_FR_NODE(fr_node* node, int y)
{
    fr_line(FIND_FR_NODE(node, y), LIST_Y + y, true);
}

void Ui::UNHIGHLIGHT_FR_NODE(fr_node* node, int y)
{
    fr_line(FIND_FR_NODE(node, y), LIST_Y + y, false);
}

// Lets the user pick or type a file name and returns its full path, or null after Escape. The text
// lives in FR_RET, so it holds until a later request is accepted. A path such as "#mod" names the
// remembered directory "mod"; any other path is the directory to start in.
const char* Ui::FILE_REQUEST(const char* path, const char* patt, const char* name)
{
    if (!path) path = ".";
    if (!patt) patt = "*.*";
    // 1. where to start
    std::string key;
    std::string start = path;
    const bool keyed = path[0] == '#';
    if (keyed) {
        key = path + 1;
        if (!paths.FIND_PATH(key.c_str())) paths.NEW_PATH(key.c_str(), ".");
        const char* p = paths.GET_PATH(key.c_str());
        // NEW_PATH refuses an over-long key, and then there is no remembered path to start from.
        start = p ? p : ".";
    }
    // 2. the list
    std::string cpath = start, fname;
    READ_DIR(cpath.c_str(), patt);
    // 3. the box
    chunk_ptr under = SCR_STORE(20, 5, 40, 19);
    SCRBOX(20, 5, 39, 18, name);
    for (int x = 21; x <= 58; ++x) SCRPUT(x, 20, 196, 7);
    CX = 22;
    CY = 22;
    SCRPRINT("Filename:");

    int top = 0, cur = 0;  // index of the top line, and the cursor's row
    OUT_FR_NODE(FR_ROOT.get(), LIST_ROWS, 0);
    bool dir_changed = true, node_changed = true, escaped = false;
    // Looked up anew each time, because top changes and READ_DIR replaces the nodes.
    auto top_node = [&] { return FIND_FR_NODE(FR_ROOT.get(), top); };
    auto redraw_list = [&] {
        for (int r = 0; r < LIST_ROWS; ++r) fr_line(nullptr, LIST_Y + r, false);
        OUT_FR_NODE(top_node(), LIST_ROWS, 0);
    };
    // The pattern's extension goes on the name, unless the name already has it.
    auto with_extension = [patt](std::string n) {
        // With "*.mod", "song" and "song.txt" both become "song.mod", while "SONG.MOD" stays as it
        // is. A pattern that ends in ".*" adds nothing.
        if (const char* dot = std::strchr(patt, '.'); dot && dot[1] != '*') {
            const std::string ext = dot;
            size_t own = n.find_last_of('.');
            // A dot in first place begins no extension: ".x" becomes ".x.mod".
            if (own == 0 || own == std::string::npos) own = n.size();
            const std::string have = n.substr(own);
            // The sizes are compared first, since std::equal reads as many characters from ext as
            // have holds.
            bool same = have.size() == ext.size() &&
                        std::equal(have.begin(), have.end(), ext.begin(), [](char a, char b) {
                            return std::tolower(static_cast<unsigned char>(a)) ==
                                   std::tolower(static_cast<unsigned char>(b));
                        });
            if (!same) n = n.substr(0, own) + ext;
        }
        return n;
    };
    for (;;) {
        if (dir_changed) {
            dir_changed = false;
            CY = 21;
            CLEAR_LINE(22, 36);
            // the end of a long path is what tells directories apart
            std::string shown = for_screen(cpath);
            // Three dots and the last 11 characters fill columns 28-41, just before the pattern at
            // 42.
            if (shown.size() > 14) shown = "..." + shown.substr(shown.size() - 11);
            for (size_t i = 0; i < 6 + shown.size(); ++i)
                SCRPUT(22 + static_cast<int>(i), 21,
                       static_cast<uint8_t>(i < 6 ? "Path: "[i] : shown[i - 6]), TEXT_ATT);
            std::string pat = std::string("Pattern: ") + patt;
            for (size_t i = 0; i < pat.size() && 42 + i <= 58; ++i)
                SCRPUT(42 + static_cast<int>(i), 21, static_cast<uint8_t>(pat[i]), TEXT_ATT);
        }
        fr_node* node = FIND_FR_NODE(FR_ROOT.get(), top + cur);
        if (node_changed) {
            node_changed = false;
            // Only a file replaces the name. On a directory or drive it stays, so a typed name
            // survives the walk to another directory.
            if (node && node->dir == FR_FILE) fname = node->name.substr(0, NAME_MAX_LEN);
        }
        {
            // the name, an inverse space where typing goes, and blanks over an older name
            std::string shown = for_screen(fname);
            // The end of the name is shown, as that is where typing and Backspace work.
            if (shown.size() > NAME_SHOWN) shown = shown.substr(shown.size() - NAME_SHOWN);
            int x = 32;
            for (char c : shown) SCRPUT(x++, 22, static_cast<uint8_t>(c), TEXT_ATT);
            SCRPUT(x++, 22, ' ', INVERSE(TEXT_ATT));
            while (x <= 57) SCRPUT(x++, 22, ' ', TEXT_ATT);
        }
        HIGHLIGHT_FR_NODE(top_node(), cur);
        const uint8_t k = READ_KEY();
        const uint8_t scan = k == 0 ? READ_KEY() : 0;
        // Done before the key is acted on, so that a scroll does not carry the inverse row along.
        UNHIGHLIGHT_FR_NODE(top_node(), cur);

        if (k == 0) {
            if (scan == S_DOWN) {
                if (node && node->next) {
                    // On the last row the list scrolls and only the new bottom line is drawn; top
                    // must be raised first, as top_node() depends on it.
                    if (cur == LIST_ROWS - 1) {
                        SCRSCROLL(22, 6, 38, 15, 1, 0, 1);
                        ++top;
                        OUT_FR_NODE(top_node(), 1, LIST_ROWS - 1);
                    } else {
                        ++cur;
                    }
                    node_changed = true;
                }
            } else if (scan == S_UP) {
                if (top + cur > 0) {
                    if (cur == 0) {
                        SCRSCROLL(22, 6, 38, 15, -1, 0, 1);
                        --top;
                        OUT_FR_NODE(top_node(), 1, 0);
                    } else {
                        --cur;
                    }
                    node_changed = true;
                }
            } else if (scan == 0x51) {  // Page Down
                int moved = 0;
                // The list moves under a cursor that keeps its row. Counting the nodes after the
                // cursor's keeps top + cur on a real node: with the cursor on index 3 of 6 nodes,
                // the move is 2.
                for (fr_node* n = node; moved < 8 && n && n->next; n = n->next.get()) ++moved;
                if (moved) {
                    top += moved;
                    redraw_list();
                    node_changed = true;
                }
            } else if (scan == 0x49) {  // Page Up
                int moved = std::min(8, top);
                if (moved) {
                    top -= moved;
                    redraw_list();
                    node_changed = true;
                }
            }
            continue;
        }
        if (k == K_ESC) {
            escaped = true;
            break;
        }
        if (k == K_ENTER) {
            if (fname.empty()) continue;
            // Measures the same path that is returned below, with its extension. The user stays in
            // the requester and can shorten the name.
            if (join(cpath, with_extension(fname)).size() > PATH_TEXT_MAX) {
                DIALOGUE("Path too long");
                continue;
            }
            break;
        }
        if (k == K_BACKSPACE) {
            drop_last_char(fname);
            continue;
        }
        if (k == ' ' && node && node->dir != FR_FILE) {
            std::string next;
            if (node->dir == FR_DRIVE) {
                const char* home = std::getenv("HOME");
                next = node->name == "~" && home ? home : node->name;
            } else if (node->name == "..") {
                next = parent_of(cpath);
            } else {
                next = join(cpath, node->name);
            }
            // Checked before cpath changes, so a refusal leaves the requester where it was.
            if (next.size() > PATH_TEXT_MAX) {
                DIALOGUE("Path too long");
                continue;
            }
            cpath = next;
            // Deletes node along with the old list, so next had to be worked out before this.
            READ_DIR(cpath.c_str(), patt);
            top = 0;
            cur = 0;
            redraw_list();
            dir_changed = true;
            node_changed = true;
            continue;
        }
        if (k == ' ' && node) continue;  // Space on a file does nothing
        // Typed characters: printable ones, and no path separators, so a name stays a name.
        if (k >= 32 && k != 127 && k != '/' && k != '\\') {
            const std::string c = typed_char(k);
            // The limit counts bytes, and a character goes in whole or not at all, so no UTF-8
            // sequence is cut.
            if (fname.size() + c.size() <= NAME_MAX_LEN) fname += c;
        }
    }
    SCR_RESTORE(std::move(under));
    FREE_DIR();
    if (escaped) return nullptr;
    // The directory is remembered only when a name was accepted; Escape leaves the former one.
    if (keyed) paths.NEW_PATH(key.c_str(), cpath.c_str());

    FR_LAST_PATH = cpath;
    FR_RET = join(cpath, with_extension(fname));
    return FR_RET.c_str();
}

}  // namespace ui
