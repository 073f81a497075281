// trako-soak: trako run for a long time as a user runs it, in a real terminal (a detached tmux of
// 80 x 43), keys typed by tmux and the screen read back from it. One target a run, chosen from
// the table below; round after round it imports a module, plays it (the view following where the
// target follows), types notes, opens the patch editor and auditions, stops, undoes and redoes,
// edits a block, saves the pattern and the module and loads them again. The console the target
// talks to runs beside it (pds-console for the Corvalane, snes-console on a FIFO for the Super
// NES).
//
// Every step waits for the screen it leads to, with a limit that only catches a hang. The run
// passes when no step hangs, trako never crashes, it quits through its menu with exit code 0 and
// nothing on its standard error from the sanitizers, its consoles end cleanly, and the working
// folder, the home folder and TMPDIR (private folders of the run) hold nothing afterwards that
// the soak did not ask for: no swap folder, no temporary, no changed file.
//
// Figures (never checked): --rss-every samples trako's resident memory, --idle measures its CPU
// share on the main screen with nothing playing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "editor/testing/tmux.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- what a target offers, one entry each ----

enum class Peer { none, pds, snes };

struct TargetSpec {
    const char* name;      // on the command line
    const char* title;     // after "Module type : " in the status box
    int menu_pos;          // in the target menu
    Peer peer;             // the console it talks to
    const char* patches;   // the patch editor's box title; null: any "Edit ..." box, or none
    const char* audition;  // keys typed in the patch editor (tmux names)
    bool patch_menu;       // Escape there opens the patch menu (left with its "Quit"), else leaves
    bool modules;          // saves its module files and loads them again
    bool follows;          // the view follows the playing line
};

constexpr TargetSpec TARGETS[] = {
    {"cv", "Corvalane", 0, Peer::pds, "Edit corvalane patches", "IC z x c v F2 q w F1", true, true,
     false},
    {"sn", "Super NES", 1, Peer::snes, "Edit Super NES Patches", "z x c v Space q w", true, true,
     false},
    {"gu", "PC Gravis Ultrsnd", 2, Peer::none, "Edit Gravis Ultrasound Patches",
     "z x c v Space q w", false, true, true},
    {"sb", "PC Soundblaster", 3, Peer::none, "Edit Soundblaster Patches", "IC z x c v Space q w",
     true, true, true},
    {"gb", "Gameboy", 4, Peer::none, "Edit Gameboy Patches", "IC z x c v Space q w", true, true,
     true},
    {"ts", "Talisand", 5, Peer::none, "Edit Talisand Patches", "IC z x c v Space q w", true, true,
     true},
};

// The main menu in display order: columns of nine, read down.
const char* const MAIN_ITEMS[] = {
    "Next pattern",
    "Previous pattern",
    "New pattern",
    "Load pattern",
    "Save pattern",
    "Select patch",
    "Select effect",
    "Transpose",
    "Pattern list editor",
    "Patch editor",
    "Load module",
    "Save module",
    "Save notedata",
    "Rename module",
    "Module info",
    "Play module",
    "Play pattern",
    "Test patch",
    "Create chord",
    "Scale patch vols",
    "Stop",
    "About",
    "Quit",
    "Save Gameboy module",
    "Load Gameboy module",
    "Plap module",
    "Temp",
};

// Box titles of everything that stands over the pattern editor and takes keys.
const char* const POPUPS[] = {
    "Message",         "Load module as", "Scale volumes to", "Load where",     "Patch menu",
    "Effects",         "Block",          "Module Type",      "Save module as", "Load module",
    "Save pattern as", "Load pattern",   "Module name",      "Select a patch", "Sample to load"};

// A message that only tells what is being done (a transfer to a console) goes away by itself;
// a key there would reach whatever comes after it.
const char* const PASSING[] = {"Downloading ", "Updating ", "Uploading ", "Sending ",
                               "Encoding ",    "Saving ",   "Loading ",   "Converting "};

bool passing(const std::string& message)
{
    for (const char* p : PASSING)
        if (message.rfind(p, 0) == 0) return true;
    return false;
}

// ---- small helpers ----

using tmuxtest::quote;
using tmuxtest::run;
using tmuxtest::slurp;

std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Set by SIGINT, SIGTERM and SIGHUP: the run stops at its next look at the screen and cleans up.
volatile sig_atomic_t stop_signal = 0;
void on_signal(int sig) { stop_signal = sig; }

// ---- the screen as tmux shows it: a cell per character, with its colours ----

struct Cell {
    std::string ch;
    int fg = -1, bg = -1;
    bool hl() const { return fg == 30 && bg == 47; }  // black on white: cursor, menu choice
};

struct Screen {
    std::vector<std::vector<Cell>> rows;
    std::string text;  // plain, a line per row

    static Screen parse(const std::string& esc)
    {
        Screen s;
        int fg = -1, bg = -1;
        s.rows.emplace_back();
        for (size_t i = 0; i < esc.size();) {
            const unsigned char c = static_cast<unsigned char>(esc[i]);
            if (c == '\n') {
                s.rows.emplace_back();
                ++i;
            } else if (c == 0x1b && i + 1 < esc.size() && esc[i + 1] == '[') {
                size_t j = i + 2;
                while (j < esc.size() &&
                       (std::isdigit(static_cast<unsigned char>(esc[j])) || esc[j] == ';'))
                    ++j;
                if (j < esc.size() && esc[j] == 'm') sgr(esc.substr(i + 2, j - i - 2), fg, bg);
                i = j + 1;
            } else if (c == 0x1b) {
                i += 2;
            } else {
                size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                s.rows.back().push_back({esc.substr(i, n), fg, bg});
                i += n;
            }
        }
        if (s.rows.back().empty()) s.rows.pop_back();
        for (const auto& r : s.rows) {
            for (const Cell& c : r) s.text += c.ch;
            s.text += '\n';
        }
        return s;
    }
    static void sgr(const std::string& params, int& fg, int& bg)
    {
        std::vector<int> v;
        std::istringstream in(params);
        for (std::string p; std::getline(in, p, ';');) v.push_back(p.empty() ? 0 : std::stoi(p));
        if (v.empty()) v.push_back(0);
        for (size_t k = 0; k < v.size(); ++k) {
            const int n = v[k];
            if (n == 0) {
                fg = bg = -1;
            } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
                fg = n;
            } else if (n == 39) {
                fg = -1;
            } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
                bg = n;
            } else if (n == 49) {
                bg = -1;
            } else if (n == 38 || n == 48) {
                const int skip = k + 1 < v.size() && v[k + 1] == 2 ? 4 : 2;
                (n == 38 ? fg : bg) = 1000;
                k += static_cast<size_t>(skip);
            }
        }
    }
    std::string row(size_t r) const
    {
        std::string s;
        if (r < rows.size())
            for (const Cell& c : rows[r]) s += c.ch;
        return s;
    }
    bool has(const std::string& t) const { return text.find(t) != std::string::npos; }
    // Runs of highlighted cells, each trimmed.
    std::vector<std::string> highlighted(size_t from = 0, size_t to = 1000) const
    {
        std::vector<std::string> out;
        for (size_t r = from; r < rows.size() && r < to; ++r) {
            std::string run;
            for (const Cell& c : rows[r]) {
                if (c.hl()) {
                    run += c.ch;
                } else if (!run.empty()) {
                    out.push_back(trim(run));
                    run.clear();
                }
            }
            if (!run.empty()) out.push_back(trim(run));
        }
        return out;
    }
    bool lit(const std::string& t) const
    {
        const auto h = highlighted();
        return std::find(h.begin(), h.end(), t) != h.end();
    }
    bool box(const std::string& title) const { return has("\u2550" + title + "\u2550"); }
    // The text of a message box on the screen, its lines joined by " / "; empty when none.
    std::string message() const
    {
        const std::string top = "\u2550Message\u2550";
        for (size_t r = 0; r < rows.size(); ++r) {
            const std::string line = row(r);
            const size_t at = line.find(top);
            if (at == std::string::npos) continue;
            // The box's left edge: the corner before the title, in cells.
            size_t col = 0, bytes = 0;
            for (; col < rows[r].size() && bytes < at; ++col) bytes += rows[r][col].ch.size();
            while (col > 0 && rows[r][col].ch != "\u2554") --col;
            std::string text;
            for (size_t k = r + 1; k < rows.size(); ++k) {
                if (col >= rows[k].size() || rows[k][col].ch != "\u2551") break;
                std::string l;
                for (size_t c = col + 1; c < rows[k].size() && rows[k][c].ch != "\u2551"; ++c)
                    l += rows[k][c].ch;
                if (!text.empty()) text += " / ";
                text += trim(l);
            }
            return text.empty() ? "?" : text;
        }
        return {};
    }
    // The pattern editor waits for keys: the main screen with nothing over it, the main menu
    // not chosen, and the cursor drawn in the pattern.
    bool at_rest() const
    {
        if (rows.size() < 43) return false;
        if (row(26).find("Main menu") == std::string::npos) return false;
        if (row(37).find("Status") == std::string::npos) return false;
        for (const char* item : MAIN_ITEMS)
            if (lit(item)) return false;
        for (const char* p : POPUPS)
            if (box(p)) return false;
        if (has("Filename:")) return false;
        if (has("\u2550Edit ")) return false;  // a patch editor, which may leave the cursor seen
        return !highlighted(1, 25).empty();
    }
    // The pattern editor's box as shown, with the colours: it changes as the playing line's
    // mark, the cursor or the view follow play.
    std::string pattern_view() const
    {
        std::string v;
        for (size_t r = 0; r < 26 && r < rows.size(); ++r) {
            for (const Cell& c : rows[r])
                v += c.ch + "\x01" + std::to_string(c.fg) + "," + std::to_string(c.bg);
            v += '\n';
        }
        return v;
    }
};

// ---- the run's private folders, and what they hold ----

struct Entry {
    char type = 0;  // f, d, l, o
    uintmax_t size = 0;
    int64_t mtime = 0;
    uint64_t hash = 0;
    std::string link;
    bool operator==(const Entry&) const = default;
};

uint64_t fnv(const std::string& s)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::map<std::string, Entry> snapshot(const fs::path& root)
{
    std::map<std::string, Entry> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        Entry e;
        e.mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (S_ISREG(st.st_mode)) {
            e.type = 'f';
            e.size = static_cast<uintmax_t>(st.st_size);
            e.hash = fnv(slurp(it->path()));
        } else if (S_ISDIR(st.st_mode)) {
            e.type = 'd';
            e.mtime = 0;  // entries come and go inside; they are compared one by one
        } else if (S_ISLNK(st.st_mode)) {
            e.type = 'l';
            e.link = fs::read_symlink(it->path(), ec).string();
        } else {
            e.type = 'o';
        }
        out[fs::relative(it->path(), root).string()] = e;
    }
    return out;
}

// ---- processes ----

pid_t spawn(const std::vector<std::string>& args, const std::string& out = {})
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!out.empty()) {
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw Failure("cannot start " + args[0] + ": " + std::strerror(rc));
    return pid;
}

// Waits for a child until the limit; its exit code, -1 for a signal, -2 when still running.
int wait_child(pid_t pid, double seconds)
{
    const auto limit = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        if (Clock::now() > limit) return -2;
        sleep_ms(20);
    }
}

std::string proc_field(pid_t pid, const char* file, const std::string& key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return trim(line.substr(key.size()));
    return {};
}

// utime + stime of a process, in clock ticks.
long cpu_ticks(pid_t pid)
{
    const std::string s = slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = s.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(s.substr(close + 2));
    std::string f;
    std::vector<std::string> v;
    while (in >> f) v.push_back(f);
    // after the name: state(0) ... utime(11) stime(12)
    return v.size() > 12 ? std::stol(v[11]) + std::stol(v[12]) : -1;
}

// ---- the soak of one target ----

struct Options {
    std::string trako = TRAKO_PROGRAM, pds = PDS_CONSOLE_PROGRAM, snes = SNES_CONSOLE_PROGRAM;
    std::string testdata = TRAKO_TESTDATA_DIR;
    int rounds = 0;
    double minutes = 0;
    double step_limit = 60;
    double rss_every = 0;
    double idle = 0;
    bool keep = false, verbose = false;
};

class Soak {
public:
    Soak(const TargetSpec& t, const Options& o) : t_(t), o_(o) {}
    ~Soak() { cleanup(); }

    void run_all();

    int rounds_done = 0, steps = 0;
    std::map<std::string, int> messages;
    std::vector<std::pair<double, long>> rss;  // seconds since start, kB
    std::optional<double> idle_cpu;            // percent of one core

private:
    Screen capture() const { return Screen::parse(session_->screen(true)); }
    bool alive() const { return session_ && session_->alive(); }
    void keys(const std::string& names)
    {
        if (names.empty()) return;
        if (!session_->keys(names) && alive()) throw Failure("tmux send-keys failed: " + names);
    }
    void text(const std::string& s)
    {
        if (!session_->text(s) && alive()) throw Failure("tmux send-keys failed: " + s);
    }
    // The exit status trako's shell wrote, as text; "?" when there is none.
    std::string status() const
    {
        const auto st = session_->status();
        return st ? std::to_string(*st) : "?";
    }

    void setup();
    void start_peer();
    void start_trako();
    void cleanup();
    void round(int n);
    void finish();

    // Waits until the screen satisfies done; messages that come up meanwhile are answered with
    // Space unless answer is false. The limit only catches a hang.
    Screen await(const std::string& what, const std::function<bool(const Screen&)>& done,
                 bool answer = true);
    Screen rest(const std::string& what) { return await(what, &Screen::at_rest); }
    void answer_message(const Screen& s);
    void crashed(const std::string& what);
    void menu(const std::string& item);
    void choose_in(const std::string& box, const std::string& first, const std::string& item,
                   const std::string& way = {});
    void file(const std::string& title, const std::string& name);
    void set_edit(bool on);
    void sample();
    void step(const std::string& name)
    {
        step_ = name;
        ++steps;
        if (o_.verbose)
            std::printf("  %6.1f s  %s\n",
                        std::chrono::duration<double>(Clock::now() - start_).count(), name.c_str());
    }
    int peer_plays();

    const TargetSpec& t_;
    const Options& o_;
    // The tmux server of the run's own, and the private folders below its root.
    std::unique_ptr<tmuxtest::Session> session_;
    fs::path work_, home_, tmp_, peer_dir_;
    pid_t peer_ = -1, trako_ = -1;
    bool started_ = false;  // the tmux session is there
    std::vector<std::string> imports_;
    std::map<std::string, Entry> before_[3];
    std::string step_ = "start";
    Clock::time_point start_, next_sample_;
    size_t peer_log_at_ = 0;
    int peer_log_plays_ = 0;
};

void Soak::setup()
{
    session_ = std::make_unique<tmuxtest::Session>("trako-soak-" + std::string(t_.name));
    if (o_.keep) session_->keep();
    work_ = session_->work();
    home_ = session_->home();
    tmp_ = session_->tmp();
    peer_dir_ = session_->root() / "peer";
    fs::create_directory(peer_dir_);

    // The real modules, read in place through links in the working folder.
    const fs::path mods = fs::path(o_.testdata) / "modules";
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(mods, ec)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".mod" && e.is_regular_file()) found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    for (size_t i = 0; i < found.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMP%02zu.MOD", i);
        fs::create_symlink(fs::absolute(found[i]), work_ / name);
        imports_.push_back(name);
    }
    if (imports_.empty())
        std::printf("soak %s: no modules in %s: the import is left out\n", t_.name,
                    mods.string().c_str());
    before_[0] = snapshot(work_);
    before_[1] = snapshot(home_);
    before_[2] = snapshot(tmp_);
}

void Soak::start_peer()
{
    if (t_.peer == Peer::pds) {
        const std::string socket = (peer_dir_ / "cv.sock").string();
        peer_ = spawn({o_.pds, "--socket", socket, "--decode", "cv", "--log",
                       (peer_dir_ / "console.log").string(), "--once"},
                      (peer_dir_ / "console.out").string());
        await(
            "pds-console listening", [&](const Screen&) { return fs::exists(socket); }, false);
    } else if (t_.peer == Peer::snes) {
        const std::string fifo = (peer_dir_ / "snes.link").string();
        if (::mkfifo(fifo.c_str(), 0600) != 0) throw Failure("cannot make the FIFO");
        peer_ = spawn(
            {o_.snes, fifo, "--log", (peer_dir_ / "snes.log").string(), "--model",
             (peer_dir_ / "snes.model").string(), "--image", (peer_dir_ / "snes.img").string()},
            (peer_dir_ / "snes.out").string());
        // trako opens the FIFO only when a reader is there: snes-console has begun its open.
        const std::string wchan = "/proc/" + std::to_string(peer_) + "/wchan";
        await(
            "snes-console opening the link",
            [&](const Screen&) { return slurp(wchan).find("partner") != std::string::npos; },
            false);
    }
}

void Soak::start_trako()
{
    tmuxtest::Env env;
    if (t_.peer == Peer::pds) env.emplace_back("TRAKO_PDS", (peer_dir_ / "cv.sock").string());
    if (t_.peer == Peer::snes)
        env.emplace_back("TRAKO_SNES_LINK", (peer_dir_ / "snes.link").string());
    if (!session_->start(o_.trako, {}, env)) throw Failure("tmux did not start");
    started_ = true;
    // trako runs below the shell (a wrapper program may stand between them).
    const pid_t shell = session_->shell_pid();
    await(
        "trako started",
        [&](const Screen&) {
            std::map<pid_t, pid_t> parent;
            std::vector<pid_t> named;
            for (const auto& e : fs::directory_iterator("/proc")) {
                const std::string n = e.path().filename().string();
                if (n.find_first_not_of("0123456789") != std::string::npos) continue;
                const pid_t pid = std::atoi(n.c_str());
                parent[pid] = std::atoi(proc_field(pid, "status", "PPid:").c_str());
                if (trim(slurp(e.path() / "comm")) == "trako") named.push_back(pid);
            }
            for (pid_t pid : named)
                for (pid_t up = parent[pid]; up > 1; up = parent[up])
                    if (up == shell) {
                        trako_ = pid;
                        return true;
                    }
            return false;
        },
        false);
}

void Soak::cleanup()
{
    if (session_) session_->stop();
    if (peer_ > 0) {
        kill(peer_, SIGTERM);
        if (wait_child(peer_, 10) == -2) {
            kill(peer_, SIGKILL);
            waitpid(peer_, nullptr, 0);
        }
        peer_ = -1;
    }
    // The folders go with the session, unless --keep.
    session_.reset();
}

void Soak::crashed(const std::string& what)
{
    // The session ends only when trako does; give the shell its moment to write the status.
    for (int i = 0; i < 100 && !session_->status(); ++i) sleep_ms(20);
    throw Failure("trako ended during \"" + what + "\" (exit status " + status() + ")\n" +
                  session_->errors());
}

void Soak::answer_message(const Screen& s)
{
    const std::string m = s.message();
    ++messages[m];
    if (t_.peer != Peer::none && m.find("not responding") != std::string::npos)
        throw Failure("the console did not answer: " + m);
    keys("Space");
    // Until it is taken away; the same message shown again keeps the screen as it was.
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < limit && alive() && capture().text == s.text) sleep_ms(30);
}

Screen Soak::await(const std::string& what, const std::function<bool(const Screen&)>& done,
                   bool answer)
{
    const auto limit = Clock::now() + std::chrono::duration<double>(o_.step_limit);
    for (;;) {
        if (stop_signal) throw Failure("stopped by signal " + std::to_string(stop_signal));
        const Screen s = capture();
        if (done(s)) return s;
        if (started_ && !alive()) crashed(step_ + ": " + what);
        if (const std::string m = s.message(); answer && !m.empty() && !passing(m)) {
            answer_message(s);
            continue;
        }
        if (Clock::now() > limit)
            throw Failure("hang: \"" + step_ + "\" waited " + std::to_string(int(o_.step_limit)) +
                          " s for " + what + "\n" + s.text);
        sleep_ms(40);
    }
}

// A main-menu item by its place: Escape, then the cursor keys, each step seen on the screen.
void Soak::menu(const std::string& item)
{
    const auto at = std::find(std::begin(MAIN_ITEMS), std::end(MAIN_ITEMS), item);
    if (at == std::end(MAIN_ITEMS)) throw Failure("no menu item " + item);
    const int i = static_cast<int>(at - std::begin(MAIN_ITEMS));
    rest("the pattern editor before " + item);
    keys("Escape");
    await("the main menu", [](const Screen& s) { return s.lit("Next pattern"); });
    std::string way;
    for (int k = 0; k < i / 9; ++k) way += " Right";
    for (int k = 0; k < i % 9; ++k) way += " Down";
    keys(way);
    await("\"" + item + "\" chosen", [&](const Screen& s) { return s.lit(item); });
    keys("Enter");
}

// An item of a pop-up menu, reached from its first with the keys given (its columns read
// down). The keys go only once the first item is chosen: sent sooner, they would be read with
// the Escape that opened the menu as Alt+key.
void Soak::choose_in(const std::string& box, const std::string& first, const std::string& item,
                     const std::string& way)
{
    await("the menu \"" + box + "\"", [&](const Screen& s) { return s.box(box) && s.lit(first); });
    keys(way);
    await("\"" + item + "\" chosen in \"" + box + "\"",
          [&](const Screen& s) { return s.lit(item); });
    keys("Enter");
}

// A name typed into the file requester.
void Soak::file(const std::string& title, const std::string& name)
{
    await("the file requester \"" + title + "\"",
          [&](const Screen& s) { return s.box(title) && s.has("Filename:"); });
    text(name);
    keys("Enter");
}

void Soak::set_edit(bool on)
{
    const Screen s = rest("the pattern editor");
    if (s.has("[Edit]") == on) return;
    // Space stops a module or a note test first, and only then turns edit mode over; a target
    // that plays nothing may still count as testing notes.
    menu("Stop");
    rest("stopped");
    keys("Space");
    await(on ? "edit mode on" : "edit mode off",
          [&](const Screen& n) { return n.at_rest() && n.has("[Edit]") == on; });
}

void Soak::sample()
{
    if (o_.rss_every <= 0 || Clock::now() < next_sample_) return;
    next_sample_ +=
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o_.rss_every));
    const long kb = std::atol(proc_field(trako_, "status", "VmRSS:").c_str());
    const double at = std::chrono::duration<double>(Clock::now() - start_).count();
    rss.emplace_back(at, kb);
    std::printf("soak %s: rss %.0f s %ld kB\n", t_.name, at, kb);
    std::fflush(stdout);
}

// How often the Corvalane's console has been told to play.
int Soak::peer_plays()
{
    std::ifstream in(peer_dir_ / "console.log", std::ios::binary);
    in.seekg(static_cast<std::streamoff>(peer_log_at_));
    const std::string more(std::istreambuf_iterator<char>(in), {});
    // Only whole lines: the console may be writing the last one.
    const size_t end = more.rfind('\n');
    if (end == std::string::npos) return peer_log_plays_;
    const std::string lines = more.substr(0, end + 1);
    for (size_t at = lines.find("cmd 50 play"); at != std::string::npos;
         at = lines.find("cmd 50 play", at + 1))
        ++peer_log_plays_;
    peer_log_at_ += lines.size();
    return peer_log_plays_;
}

void Soak::round(int n)
{
    // An import of a real module: the patterns, and the samples for the target's patch routine.
    if (!imports_.empty()) {
        step("import " + imports_[static_cast<size_t>(n) % imports_.size()]);
        menu("Load module");
        file("Load module", imports_[static_cast<size_t>(n) % imports_.size()]);
        choose_in("Load module as", "Sound/Noise/Protracker", "Sound/Noise/Protracker");
        await("the volume question", [](const Screen& s) { return s.box("Scale volumes to"); });
        keys(n % 2 ? "6 4 Enter" : "1 2 7 Enter");
        rest("the imported module");
    }

    // Played with edit mode on; notes typed while it plays.
    set_edit(true);
    step("play module");
    const int plays = t_.peer == Peer::pds ? peer_plays() : 0;
    const std::string view = rest("the pattern editor").pattern_view();
    menu("Play module");
    rest("the module playing");
    if (t_.follows)
        await("the view following play",
              [&](const Screen& s) { return s.at_rest() && s.pattern_view() != view; });
    if (t_.peer == Peer::pds)
        await("the console playing", [&](const Screen&) { return peer_plays() > plays; });
    step("notes typed while playing");
    keys("F10 z s x d c v F4 g b h F3");
    rest("the notes typed");
    // Mutes, the next and previous pattern (past the last one the question is answered no),
    // and a new pattern while it plays.
    step("mutes and patterns while playing");
    keys("C-F1 C-F2 Tab x Tab c C-F1 C-F2 BTab BTab C-Right C-Right C-Left C-Left");
    rest("the mutes and patterns");
    menu("New pattern");
    rest("the new pattern");
    sample();

    // The patch editor, and its notes auditioned.
    step("patch editor");
    menu("Patch editor");
    // A target without a patch editor says so (answered) and the pattern editor is back.
    const Screen editor = await("the patch editor", [&](const Screen& s) {
        return s.at_rest() || (t_.patches ? s.box(t_.patches) : s.has("\u2550Edit "));
    });
    if (t_.patches && !editor.box(t_.patches))
        throw Failure(std::string("no patch editor \"") + t_.patches + "\"\n" + editor.text);
    if (!editor.at_rest()) {
        keys(t_.audition);
        sleep_ms(200);
        keys("Escape");
        if (t_.patch_menu) choose_in("Patch menu", "Next patch", "Quit", "Right Right");
    }
    rest("the patch editor left");

    step("stop");
    menu("Stop");
    rest("stopped");
    set_edit(true);
    step("notes typed");
    keys("F5 z x c v Tab q w e Delete");
    rest("the notes typed");

    step("undo and redo");
    keys("C-z C-z C-z C-y C-y C-z");
    rest("undone and redone");
    step("block");
    keys(
        "F5 S-Down S-Down S-Down S-Right M-c Tab Tab M-p M-q M-q M-a F6 M-m M-d C-z M-l M-q "
        "M-u");
    rest("the block edits");
    sample();

    step("save pattern");
    menu("Save pattern");
    file("Save pattern as", "SOAK.PTN");
    rest("the pattern saved");
    if (!fs::exists(work_ / "SOAK.PTN")) throw Failure("SOAK.PTN was not written");

    step("save module");
    menu("Save module");
    file("Save module as", "SOAK.MOD");
    rest("the module saved");
    if (t_.modules && (!fs::exists(work_ / "SOAK.MOD") || !fs::exists(work_ / "SOAK.INF")))
        throw Failure("SOAK.MOD and SOAK.INF were not written");

    step("load module");
    menu("Load module");
    file("Load module", "SOAK.MOD");
    rest("the module loaded");

    // The saves some targets add; elsewhere the item says so or does nothing.
    step("save notedata");
    menu("Save notedata");
    if (!await("the requester or the pattern editor", [](const Screen& s) {
             return s.at_rest() || s.box("Save notedata as");
         }).at_rest()) {
        file("Save notedata as", "SOAK.MND");
        rest("the notedata saved");
    }
    step("save Gameboy module");
    menu("Save Gameboy module");
    if (!await("the requester or the pattern editor", [](const Screen& s) {
             return s.at_rest() || s.box("Save module as");
         }).at_rest()) {
        file("Save module as", "SOAKGB.MOD");
        rest("the Gameboy module saved");
        if (t_.modules && !fs::exists(work_ / "SOAKGB.MOD"))
            throw Failure("SOAKGB.MOD was not written");
    }
    if (fs::exists(work_ / "SOAKGB.MOD")) {
        step("load Gameboy module");
        menu("Load Gameboy module");
        file("Load module", "SOAKGB.MOD");
        rest("the Gameboy module loaded");
    }

    step("load pattern");
    menu("Load pattern");
    choose_in("Load where", "Over current", "Over current");
    file("Load pattern", "SOAK.PTN");
    rest("the pattern loaded");

    // The pattern played and stopped with Space, and undo after the load.
    set_edit(false);
    step("play pattern");
    menu("Play pattern");
    rest("the pattern playing");
    sleep_ms(300);
    keys("Space");
    rest("stopped with Space");
    keys("C-z C-y");
    rest("undo after the load");
    sample();
}

void Soak::finish()
{
    if (o_.idle > 0) {
        step("idle");
        rest("the idle main screen");
        // A chip that has just gone quiet runs on for a second before it sleeps.
        for (const auto settle = Clock::now();
             !stop_signal && Clock::now() - settle < std::chrono::seconds(5);)
            sleep_ms(100);
        const long t0 = cpu_ticks(trako_);
        const auto c0 = Clock::now();
        while (!stop_signal && Clock::now() - c0 < std::chrono::duration<double>(o_.idle))
            sleep_ms(100);
        const long t1 = cpu_ticks(trako_);
        const double secs = std::chrono::duration<double>(Clock::now() - c0).count();
        idle_cpu =
            100.0 * static_cast<double>(t1 - t0) / static_cast<double>(sysconf(_SC_CLK_TCK)) / secs;
    }
    step("quit");
    menu("Quit");
    await(
        "trako gone",
        [&](const Screen& s) {
            if (s.message().find("lose changes") != std::string::npos) {
                keys("y");
                sleep_ms(200);
            }
            return !alive();
        },
        false);
    for (int i = 0; i < 250 && !session_->status(); ++i) sleep_ms(20);
    const std::string err = session_->errors();
    if (session_->status() != 0) throw Failure("trako exited with status " + status() + "\n" + err);
    for (const char* bad : {"Sanitizer", "runtime error", "LeakSanitizer"})
        if (err.find(bad) != std::string::npos) throw Failure("trako's standard error:\n" + err);

    if (peer_ > 0 && t_.peer == Peer::snes &&
        slurp("/proc/" + std::to_string(peer_) + "/wchan").find("partner") != std::string::npos) {
        // The editor never opened the link: the target does not send over it yet.
        std::printf("soak %s: the editor never opened the link to snes-console\n", t_.name);
        kill(peer_, SIGTERM);
        wait_child(peer_, o_.step_limit);
        peer_ = -1;
    }
    if (peer_ > 0) {
        const int rc = wait_child(peer_, o_.step_limit);
        peer_ = -1;
        if (rc != 0)
            throw Failure("the console ended with " + std::to_string(rc) + "\n" +
                          slurp(peer_dir_ / (t_.peer == Peer::pds ? "console.out" : "snes.out")));
    }

    // Nothing but what the soak asked for, and the file requester's remembered folders, which
    // are written at exit once it has been used (a valid trako.cfg: the check is its magic).
    const std::set<std::string> written = {"SOAK.PTN",   "SOAK.MOD",   "SOAK.INF", "SOAK.MND",
                                           "SOAKGB.MOD", "SOAKGB.INF", "trako.cfg"};
    if (fs::exists(work_ / "trako.cfg") &&
        slurp(work_ / "trako.cfg").rfind(std::string("VELKCfg\0", 8), 0) != 0)
        throw Failure("trako.cfg is not a configuration");
    const fs::path dirs[3] = {work_, home_, tmp_};
    std::string wrong;
    for (int k = 0; k < 3; ++k) {
        const auto after = snapshot(dirs[k]);
        for (const auto& [name, e] : after) {
            if (k == 0 && written.count(name)) continue;
            const auto was = before_[k].find(name);
            if (was == before_[k].end())
                wrong += "  new: " + (dirs[k] / name).string() + "\n";
            else if (!(was->second == e))
                wrong += "  changed: " + (dirs[k] / name).string() + "\n";
        }
        for (const auto& [name, e] : before_[k])
            if (!after.count(name)) wrong += "  gone: " + (dirs[k] / name).string() + "\n";
    }
    if (!t_.modules)
        for (const char* f : {"SOAK.MOD", "SOAK.INF", "SOAKGB.MOD", "SOAKGB.INF"})
            if (fs::exists(work_ / f))
                wrong += "  written by a target without module files: " + std::string(f) + "\n";
    if (!wrong.empty()) throw Failure("files left or changed:\n" + wrong);
}

void Soak::run_all()
{
    setup();
    start_peer();
    start_trako();
    start_ = Clock::now();
    next_sample_ = start_;
    const auto end = start_ + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(o_.minutes * 60));

    step("about box");
    await(
        "the About box", [](const Screen& s) { return s.has("Formats supported :-"); }, false);
    keys("Space");
    await(
        "the target menu", [](const Screen& s) { return s.box("Module Type"); }, false);
    if (t_.peer == Peer::pds)
        await(
            "the console connected",
            [&](const Screen&) {
                return slurp(peer_dir_ / "console.log").find("connected\n") != std::string::npos;
            },
            false);
    std::string way;
    for (int k = 0; k < t_.menu_pos; ++k) way += " Down";
    keys(way + " Enter");
    await("the main screen", [&](const Screen& s) {
        return s.at_rest() && s.has(std::string("Module type : ") + t_.title);
    });
    sample();

    for (int n = 0;; ++n) {
        if (o_.rounds > 0 ? n >= o_.rounds : n > 0 && Clock::now() >= end) break;
        round(n);
        rounds_done = n + 1;
        if (o_.verbose) std::printf("soak %s: round %d done\n", t_.name, n + 1);
    }
    finish();
}

// Least squares: kB per hour over the samples from the given time on.
std::optional<double> slope(const std::vector<std::pair<double, long>>& v, double from)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [t, kb] : v) {
        if (t < from) continue;
        const double x = t / 3600.0, y = static_cast<double>(kb);
        n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    if (n < 2 || n * sxx - sx * sx <= 0) return std::nullopt;
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

void usage(FILE* to)
{
    std::fprintf(to,
                 "usage: trako-soak --target NAME [--rounds N | --minutes M] [options]\n"
                 "  --target NAME     cv, sn, gu, sb, gb or ts\n"
                 "  --rounds N        rounds to run (default 2)\n"
                 "  --minutes M       rounds until M minutes have passed (at least one)\n"
                 "  --step-limit S    seconds a step may wait for its screen (default 60)\n"
                 "  --rss-every S     sample trako's resident memory every S seconds\n"
                 "  --idle S          measure trako's CPU on the idle main screen for S seconds\n"
                 "  --testdata DIR    the shared test data (modules/*.mod are imported)\n"
                 "  --trako, --pds-console, --snes-console PATH   the programs\n"
                 "  --keep            keep the private folder\n"
                 "  --verbose         name every step\n"
                 "Exit codes: 0 passed, 1 failed, 2 bad arguments, 77 tmux is missing.\n");
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    std::string target;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "trako-soak: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        try {
            if (a == "--help" || a == "-h") {
                usage(stdout);
                return 0;
            } else if (a == "--target") {
                target = value();
            } else if (a == "--rounds") {
                o.rounds = std::stoi(value());
            } else if (a == "--minutes") {
                o.minutes = std::stod(value());
            } else if (a == "--step-limit") {
                o.step_limit = std::stod(value());
            } else if (a == "--rss-every") {
                o.rss_every = std::stod(value());
            } else if (a == "--idle") {
                o.idle = std::stod(value());
            } else if (a == "--testdata") {
                o.testdata = value();
            } else if (a == "--trako") {
                o.trako = value();
            } else if (a == "--pds-console") {
                o.pds = value();
            } else if (a == "--snes-console") {
                o.snes = value();
            } else if (a == "--keep") {
                o.keep = true;
            } else if (a == "--verbose" || a == "-v") {
                o.verbose = true;
            } else {
                std::fprintf(stderr, "trako-soak: unknown option '%s'\n", a.c_str());
                usage(stderr);
                return 2;
            }
        } catch (const std::exception&) {
            std::fprintf(stderr, "trako-soak: bad value for %s\n", a.c_str());
            return 2;
        }
    }
    const TargetSpec* spec = nullptr;
    for (const TargetSpec& t : TARGETS)
        if (target == t.name) spec = &t;
    if (!spec || o.rounds < 0 || o.minutes < 0 || o.step_limit <= 0) {
        usage(stderr);
        return 2;
    }
    if (o.rounds == 0 && o.minutes == 0) o.rounds = 2;
    if (!tmuxtest::installed("tmux")) {
        std::printf("soak %s: skipped: tmux is not installed\n", spec->name);
        return 77;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A reader that goes away (| head) must not keep the run from cleaning up.
    std::signal(SIGPIPE, SIG_IGN);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, on_signal);

    Soak soak(*spec, o);
    const auto t0 = Clock::now();
    try {
        soak.run_all();
    } catch (const std::exception& e) {
        std::printf("soak %s: FAILED after %d rounds, %d steps: %s\n", spec->name, soak.rounds_done,
                    soak.steps, e.what());
        return 1;
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("soak %s: passed: %d rounds, %d steps in %.0f s\n", spec->name, soak.rounds_done,
                soak.steps, secs);
    for (const auto& [m, n] : soak.messages)
        std::printf("soak %s: message answered %d x: %s\n", spec->name, n, m.c_str());
    if (!soak.rss.empty()) {
        std::printf("soak %s: rss first %ld kB, last %ld kB, peak %ld kB over %zu samples\n",
                    spec->name, soak.rss.front().second, soak.rss.back().second,
                    std::max_element(soak.rss.begin(), soak.rss.end(),
                                     [](auto& a, auto& b) { return a.second < b.second; })
                        ->second,
                    soak.rss.size());
        if (const auto s = slope(soak.rss, 0))
            std::printf("soak %s: rss slope %.0f kB/hour (all samples)\n", spec->name, *s);
        if (const auto s = slope(soak.rss, 300))
            std::printf("soak %s: rss slope %.0f kB/hour (from minute 5, warm)\n", spec->name, *s);
    }
    if (soak.idle_cpu)
        std::printf("soak %s: idle CPU on the main screen %.2f %% of a core\n", spec->name,
                    *soak.idle_cpu);
    return 0;
}
