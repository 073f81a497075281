#include "convert/cli.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>

#include "convert/cnvtfile.h"
#include "convert/formats.h"

namespace cnvt {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

char up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// DOS wildcard match, case-insensitive: '*' any run of characters, '?' any one character; a
// pattern ending in ".*" also matches a name without an extension ("*.*" matches every name).
bool wild_match(const char* p, const char* s)
{
    while (*p) {
        if (*p == '*') {
            while (*p == '*') ++p;
            if (!*p) return true;
            for (const char* t = s;; ++t) {
                if (wild_match(p, t)) return true;
                if (!*t) return false;
            }
        }
        // At the end of the name, ".*" still matches a name without an extension.
        if (!*s) return p[0] == '.' && p[1] == '*' && p[2] == '\0';
        if (*p != '?' && up(*p) != up(*s)) return false;
        ++p;
        ++s;
    }
    return *s == '\0';
}

// A pattern ending in "." matches only names without an extension ("*." : every such name).
bool dos_match(const std::string& pattern, const std::string& name)
{
    if (pattern.size() > 1 && pattern.back() == '.' && pattern[pattern.size() - 2] != '.') {
        if (name.find('.') != std::string::npos) return false;
        return wild_match(pattern.substr(0, pattern.size() - 1).c_str(), name.c_str());
    }
    return wild_match(pattern.c_str(), name.c_str());
}

bool has_wildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool is_regular(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The files matching the input path (case-insensitive): regular files only (no directories, FIFOs
// or devices), no hidden files unless the pattern asks for them, sorted by name.
std::vector<std::string> find_files(const std::string& dir, const std::string& pattern)
{
    std::vector<std::string> names;
    if (pattern.empty()) return names;
    // A plain name is the file of that name; failing that, the files whose names differ from it
    // only in case (as on DOS: "drum.wav" finds DRUM.WAV).
    if (!has_wildcards(pattern) && is_regular(dir + pattern)) {
        names.push_back(pattern);
        return names;
    }
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? fs::path(".") : fs::path(dir), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name[0] == '.' && pattern[0] != '.') continue;
        if (!dos_match(pattern, name)) continue;
        if (!is_regular(dir + name)) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

const char* kBanner1 =
    "CONVERT v1.0B  -  sample, instrument and module converter of the trako suite";
const char* kBanner2 = "Convert sounds between various types of music and sample files";

}  // namespace

int GetType(const std::string& word)
{
    if (word == "OUT") return ft_out;
    if (word.empty()) return 0;
    for (int i = 0; i < ft_count; ++i)
        if (word == Format[i].ext) return i;
    return 0;
}

void Help(std::ostream& o)
{
    o << "\n";
    o << "    Sintaxis:  CONVERT InputPath [OutputPath] [OutFmt] \n";
    o << "\n";
    o << "\tOutFmt   \tOutput Format\n";
    o << "\t" << std::string(9, '-') << "\t" << std::string(52, '-') << "\n";
    struct Line {
        const char* sw;
        const char* sep;
        int format;
        bool instrument;
    };
    static const Line lines[] = {
        {"-SND", "\t\t", 1, false},  {"-RAW", "\t\t", 2, false},     {"-WAV", "\t\t", 5, false},
        {"-PAT", "\t\t", 6, false},  {"-UWF,-ULT", "\t", 7, false},  {"-FSM,-FAR", "\t", 9, false},
        {"-669", "\t\t", 11, true},  {"-S3I,-S3M", "\t", 12, false}, {"-MTM", "\t\t", 14, true},
        {"-MOD", "\t\t", 15, true},  {"-VOC", "\t\t", 16, false},    {"-SDS", "\t\t", 17, false},
        {"-SDX", "\t\t", 18, false}, {"-SMP", "\t\t", 19, false},    {"-AU", "\t\t", 22, false},
        {"-AIF", "\t\t", 23, false}, {"-IFF", "\t\t", 24, false},
    };
    for (const Line& l : lines)
        o << "\t" << l.sw << l.sep << (l.instrument ? "Instrument for " : "")
          << Format[l.format].name << "\n";
    o << "\t-OUT\t\tExtract individual files from the input file\n";
    o << "\n";
    o << "\tExit code\tMeaning\n";
    o << "\t" << std::string(9, '-') << "\t" << std::string(52, '-') << "\n";
    o << "\t" << exit_ok << "\t\tEvery file listed, every wave converted\n";
    o << "\t" << exit_bad_switch << "\t\t" << Error[e_bad_switch] << "\n";
    o << "\t" << exit_no_files << "\t\t" << Error[e_no_files] << "\n";
    o << "\t" << exit_failed << "\t\tSome files or waves failed (the last line says how many)\n";
}

namespace {

int run_files(const std::vector<std::string>& args, std::ostream& out)
{
    out << kBanner1 << "\n" << kBanner2 << "\n";
    int target = 0;
    bool have_input = false, have_switch = false;
    std::string input, output = ".";
    for (const std::string& a : args) {
        const std::string word = upper(a);  // switch words are case-insensitive, these too
        if (word == "--HELP" || word == "-?" || word == "/?" || word == "-H") {
            Help(out);
            return 0;
        }
        bool is_switch = false;
        if (!a.empty() && a[0] == '-') {
            is_switch = true;
        } else if (a.size() > 1 && a[0] == '/' && GetType(upper(a.substr(1))) != 0) {
            // '/' starts a switch only when a known switch follows, so absolute paths work.
            is_switch = true;
        }
        if (is_switch) {
            int t = GetType(upper(a.substr(1)));
            if (t == 0) {
                CheckError(e_bad_switch, a);
                return exit_bad_switch;
            }
            target = t;
            have_switch = true;
        } else if (!have_input) {
            input = a;
            have_input = true;
        } else {
            output = a;
        }
    }
    if (!have_input) {
        Help(out);
        return 0;
    }
    std::size_t slash = input.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : input.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? input : input.substr(slash + 1);
    std::vector<std::string> names = find_files(dir, pattern);
    if (names.empty()) {
        CheckError(e_no_files, input);
        return exit_no_files;
    }
    if (have_switch) {
        std::error_code ec;
        fs::create_directories(output, ec);  // an existing folder is fine; a failure shows per file
        // No output of this run may replace one of its inputs (A.WAV -AIF beside an A.AIF).
        for (const std::string& name : names) claim_output(dir + name);
    }
    console().failures = 0;
    for (const std::string& name : names) {
        std::string display = upper(name);
        if (display.find(".EXE") != std::string::npos) continue;
        std::string full = dir + name;
        forget_failure();
        std::unique_ptr<CNVTFile> f = GetFileType(full);
        int r = f->Open(full);
        if (CheckError(r, display) != 0) {
            f->Close();
            continue;
        }
        r = have_switch ? f->Convert(target, output) : f->View();
        CheckError(r, display);
        f->Close();
        out.flush();
    }
    // Every error above was a file or a wave that was not done: the run says so and fails.
    const int failed = console().failures;
    if (failed == 0) return exit_ok;
    out.flush();
    std::ostream& e = *console().err;
    e << "\n  FAILED  : " << failed;
    if (have_switch)
        e << (failed == 1 ? " file or wave was" : " files or waves were") << " not converted\n";
    else
        e << (failed == 1 ? " file was" : " files were") << " not listed\n";
    return exit_failed;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Console saved{console().out, console().err, {}, 0};
    set_console(out, err);
    reset_outputs();
    int code = run_files(args, out);
    out.flush();
    // A listing or a report that never reached its reader is no success either.
    if (!out && code == exit_ok) {
        err << "\n  ERROR   : The standard output could not be written\n";
        code = exit_failed;
    }
    err.flush();
    reset_outputs();
    set_console(*saved.out, *saved.err);
    return code;
}

}  // namespace cnvt
