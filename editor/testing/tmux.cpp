/*
 * Drives programs in a private tmux server by building shell command lines and handing them to
 * popen or std::system. The constructor makes the folders, start() writes run.sh and lets tmux run
 * it, and that script leaves the files stderr and status under root_, where errors() and status()
 * read them. Keys and screen go through tmux(), which puts the session's own socket on each
 * command. start() ends the former run and removes its results, so they have to be read before the
 * next start().
 */
#include "editor/testing/tmux.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace tmuxtest {

namespace fs = std::filesystem;

bool installed(const std::string& program)
{
    return !run("command -v " + quote(program) + " 2>/dev/null").empty();
}

std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[8192];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

std::string slurp(const fs::path& file)
{
    // A read can fail after the open: a file of /proc whose process has just ended.
    std::string s;
    try {
        std::ifstream in(file, std::ios::binary);
        s.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::exception&) {
        s.clear();
    }
    return s;
}

int count(const std::string& s, const std::string& text)
{
    int n = 0;
    // Moving on by one lets matches overlap: "aa" stands twice in "aaa".
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
    return n;
}

std::string quote(const std::string& s)
{
    std::string q = "'";
    // A single quote cannot stand inside single quotes: the word is closed, an escaped quote added
    // and the word opened again, so it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Session::Session(const std::string& prefix)
{
    std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp writes the name it chose over the six X, so tmpl must be a buffer that may be
    // changed.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot make a private folder from " + tmpl);
    root_ = tmpl;
    work_ = root_ / "work";
    home_ = root_ / "home";
    tmp_ = root_ / "tmp";
    for (const fs::path& p : {work_, home_, tmp_}) fs::create_directory(p);
    sock_ = prefix + "-" + std::to_string(getpid());
}

Session::~Session()
{
    // Comes first, even with keep_: the socket lies under root_, and without it the server could
    // no longer be reached.
    stop();
    if (keep_) return;
    // The program may still be writing as the hang-up ends it: a second try takes what it left.
    std::error_code ec;
    for (int i = 0; i < 50; ++i) {
        fs::remove_all(root_, ec);
        if (!ec) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string Session::tmux() const
{
    // TMUX unset: a test run inside tmux must not reach the user's server.
    return "env -u TMUX TMUX_TMPDIR=" + quote(root_.string()) + " tmux -L " + quote(sock_) +
           " -f /dev/null";
}

bool Session::start(const std::string& program, const std::vector<std::string>& args,
                    const Env& env, int cols, int rows)
{
    stop();
    std::error_code ec;
    fs::remove(root_ / "status", ec);
    fs::remove(root_ / "stderr", ec);
    std::string vars = "HOME=" + quote(home_.string()) + " TMPDIR=" + quote(tmp_.string()) +
                       " SDL_AUDIODRIVER=dummy";
    // env takes assignments from left to right, so a variable here can also replace HOME, TMPDIR
    // or SDL_AUDIODRIVER. Only the value is quoted; the name goes to the shell as it is.
    for (const auto& [name, value] : env) vars += " " + name + "=" + quote(value);
    std::string line = quote(program);
    for (const std::string& a : args) line += " " + quote(a);
    const fs::path script = root_ / "run.sh";
    {
        // The status goes in whole: a reader never sees half of it.
        std::ofstream out(script);
        // When cd fails the script ends before it writes a status, so status() stays empty.
        out << "cd " << quote(work_.string()) << " || exit 125\n"
            << "env " << vars << " " << line << " 2>" << quote((root_ / "stderr").string())
            << "\necho $? >" << quote((root_ / "status.new").string()) << " && mv "
            << quote((root_ / "status.new").string()) << " " << quote((root_ / "status").string())
            << "\n";
        if (!out.flush()) return false;
    }
    // Quoted twice, as two shells read it: the one of std::system and the one tmux starts for the
    // command.
    const std::string cmd = tmux() + " new-session -d -x " + std::to_string(cols) + " -y " +
                            std::to_string(rows) + " " + quote("sh " + quote(script.string()));
    return std::system(cmd.c_str()) == 0;
}

bool Session::alive() const
{
    return std::system((tmux() + " has-session 2>/dev/null").c_str()) == 0;
}

bool Session::keys(const std::string& names) const
{
    // Left unquoted so that the shell splits the names into separate arguments.
    return std::system((tmux() + " send-keys " + names + " 2>/dev/null").c_str()) == 0;
}

bool Session::text(const std::string& s) const
{
    return std::system((tmux() + " send-keys -l " + quote(s) + " 2>/dev/null").c_str()) == 0;
}

std::string Session::screen(bool with_colours) const
{
    return run(tmux() + " capture-pane -p" + (with_colours ? " -e" : "") + " 2>/dev/null");
}

pid_t Session::shell_pid() const
{
    return std::atoi(run(tmux() + " display -p '#{pane_pid}' 2>/dev/null").c_str());
}

std::optional<int> Session::status() const
{
    std::ifstream in(root_ / "status");
    int v = 0;
    if (!(in >> v)) return std::nullopt;
    return v;
}

std::string Session::errors() const { return slurp(root_ / "stderr"); }

void Session::stop() { run(tmux() + " kill-server 2>/dev/null"); }

}  // namespace tmuxtest
