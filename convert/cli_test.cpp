// The command line: switches, file matching, exit codes, output folder and names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "convert/cli.h"
#include "convert/cnvtfile.h"
#include "convert/test_util.h"

namespace cnvt {
namespace {

using test::Bytes;
using test::run_convert;
using test::RunResult;
namespace fs = std::filesystem;

// A minimal 8-bit mono WAV with the given samples.
Bytes wav8(const Bytes& samples, std::uint32_t rate = 8000)
{
    test::Builder b;
    // The RIFF size counts what follows it: 4 bytes for "WAVE", 8 + 16 for the fmt chunk and 8 for
    // the data header make 36, so three samples give 39.
    b.str("RIFF").le32(36 + static_cast<std::uint32_t>(samples.size())).str("WAVE");
    // Tag 1 is PCM, then one channel. Since a mono 8-bit frame is one byte, the byte rate equals
    // the sample rate and the block alignment is 1.
    b.str("fmt ").le32(16).le16(1).le16(1).le32(rate).le32(rate).le16(1).le16(8);
    b.str("data").le32(static_cast<std::uint32_t>(samples.size())).bytes(samples);
    // RIFF chunks start on even offsets, so odd data gets a pad byte that the data size leaves
    // out: three samples are declared as 3 but take 4 bytes.
    if (samples.size() & 1) b.u8(0);
    return b.data();
}

const char* kBanner2 = "Convert sounds between various types of music and sample files\n";

TEST(Cli, Switches)
{
    EXPECT_EQ(GetType("OUT"), ft_out);
    EXPECT_EQ(GetType("AIF"), ft_aif);
    // Only the exact table word counts; the longer usual spelling of a format is unknown.
    EXPECT_EQ(GetType("AIFF"), 0);
    EXPECT_EQ(GetType("669"), ft_669);
    EXPECT_EQ(GetType(""), 0);
    EXPECT_EQ(GetType("wav"), 0);  // the caller upper-cases
    const char* words[] = {"SND", "RAW", "GKH", "INS", "WAV", "PAT", "UWF", "ULT", "FSM",
                           "FAR", "669", "S3I", "S3M", "MTM", "MOD", "VOC", "SDS", "SDX",
                           "SMP", "TXW", "SDK", "AU",  "AIF", "IFF", "DMF"};
    // The list stands in the order of FileType, so n runs from ft_snd (1) to ft_dmf (25). A word
    // out of place fails here, and so would a renumbered format.
    int n = 1;
    for (const char* w : words) EXPECT_EQ(GetType(w), n++) << w;
}

TEST(Cli, NoArgumentsShowsBannerAndUsage)
{
    RunResult r = run_convert({});
    EXPECT_EQ(r.code, 0);
    // rfind with position 0 can only match at the very start, so nothing may be printed ahead of
    // the banner.
    EXPECT_EQ(r.out.rfind("CONVERT v1.0B", 0), 0u);
    EXPECT_NE(r.out.find(kBanner2), std::string::npos);
    EXPECT_NE(r.out.find("\n    Sintaxis:  CONVERT InputPath [OutputPath] [OutFmt] \n\n\tOutFmt   "
                         "\tOutput Format\n\t"
                         "---------\t----------------------------------------------------\n\t-"
                         "SND\t\tPCM Unsigned Raw "
                         "Sound File\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\t-UWF,-ULT\tUltraTracker WaveSample\n"), std::string::npos);
    EXPECT_NE(r.out.find("\t-MOD\t\tInstrument for Protracker/Fastracker/Startracker Module\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\t-IFF\t\tInterchange Format File (IFF)\n\t-OUT\t\tExtract individual "
                         "files from the input "
                         "file\n"),
              std::string::npos);
    // Switches alone give no input path: usage too.
    EXPECT_EQ(run_convert({"-WAV"}).code, 0);
    EXPECT_EQ(run_convert({"--help"}).code, 0);
    // The help words are case-insensitive like every switch word, and win over an input path.
    for (const char* word : {"--help", "--HELP", "--Help", "-?", "/?", "-h", "-H"}) {
        // This test does not create in.wav. Looking for it would end in exit code 16 with an error
        // text, so code 0 and an empty error stream show that help is handled before any file
        // matching.
        RunResult h = run_convert({"in.wav", word});
        EXPECT_EQ(h.code, 0) << word;
        EXPECT_NE(h.out.find("    Sintaxis:  CONVERT InputPath [OutputPath] [OutFmt] \n"),
                  std::string::npos)
            << word;
        EXPECT_EQ(h.err, "") << word;
    }
}

TEST(Cli, InvalidSwitchEndsTheRun)
{
    test::TempDir tmp;
    test::write_file(tmp.path("a.wav"), wav8({1, 2, 3}));
    // An unknown word, a known word with one more letter at its end (twice) and a bare dash:
    // neither a prefix match nor an empty word may pass as a switch.
    for (const char* sw : {"-xyz", "-AIFF", "-", "-OUTX"}) {
        // The bad switch comes last, after a valid input and output path, so the run has to check
        // all its arguments before it opens or creates anything.
        RunResult r = run_convert({tmp.path("a.wav"), tmp.path("out"), sw});
        EXPECT_EQ(r.code, 1) << sw;
        std::string up = sw;
        for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The whole error text is compared: the switch is shown in upper case, "-xyz" as "(-XYZ)",
        // and no closing line with a count of failures follows.
        EXPECT_EQ(r.err, "\n  ERROR   : Invalid command line option (" + up + ")\n") << sw;
        EXPECT_EQ(r.out.find("File    :"), std::string::npos);  // nothing was read
        EXPECT_FALSE(fs::exists(tmp.path("out")));
    }
}

TEST(Cli, NoMatchingFile)
{
    test::TempDir tmp;
    RunResult r = run_convert({tmp.path("*.voc")});
    EXPECT_EQ(r.code, 16);
    EXPECT_NE(r.err.find("There are no files to convert"), std::string::npos);
    fs::create_directory(tmp.path("sub.voc"));
    ::mkfifo(tmp.path("pipe.voc").c_str(), 0600);
    EXPECT_EQ(run_convert({tmp.path("*.voc")}).code, 16);  // directories and FIFOs are no files
    // Naming the FIFO directly must be refused as well. Opening a FIFO for reading blocks until a
    // writer comes, so the file type has to be checked before the open or the run would hang.
    EXPECT_EQ(run_convert({tmp.path("pipe.voc")}).code, 16);
}

TEST(Cli, WildcardsMatchCaseInsensitiveSortedAndSkipPrograms)
{
    test::TempDir tmp;
    for (const char* n :
         {"b.WAV", "A.wav", "c.wav.bak", "setup.exe", "Z.Wav", ".hidden.wav", "d.txt"})
        test::write_file(tmp.path(n), wav8({1, 2, 3, 4}));
    RunResult r = run_convert({tmp.path("*.wav")});
    EXPECT_EQ(r.code, 0);
    // The positions of the listing lines in the output stand for the order in which the files were
    // handled.
    std::size_t a = r.out.find("File    : A.wav"), b = r.out.find("File    : b.WAV"),
                z = r.out.find("File    : Z.Wav");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(z, std::string::npos);
    // By first byte, 'A' is 0x41, 'Z' 0x5A and 'b' 0x62, which gives A.wav, Z.Wav, b.WAV. Matching
    // ignores case, but sorting does not.
    EXPECT_LT(a, z);  // byte order: upper case first
    EXPECT_LT(z, b);
    EXPECT_EQ(r.out.find("c.wav.bak"), std::string::npos);
    EXPECT_EQ(r.out.find(".hidden"), std::string::npos);
    r = run_convert({tmp.path("*.*")});
    EXPECT_EQ(r.out.find("setup.exe"), std::string::npos);  // programs are skipped
    EXPECT_NE(r.out.find("File    : d.txt"), std::string::npos);
    r = run_convert({tmp.path("?.wav")});
    EXPECT_NE(r.out.find("File    : A.wav"), std::string::npos);
    // '?' stands for one character and the pattern must cover the whole name, so c.wav.bak does
    // not match although it begins with "c.wav".
    EXPECT_EQ(r.out.find("c.wav"), std::string::npos);
    // A plain name finds its file in any case, as on DOS; the exact name wins where it exists.
    r = run_convert({tmp.path("z.WAV")});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("File    : Z.Wav"), std::string::npos);
    test::write_file(tmp.path("z.WAV"), wav8({1, 2}));
    // Both spellings exist now, and only the exact one may be taken; listing both would convert a
    // file the user did not name.
    r = run_convert({tmp.path("z.WAV")});
    EXPECT_NE(r.out.find("File    : z.WAV"), std::string::npos);
    EXPECT_EQ(r.out.find("File    : Z.Wav"), std::string::npos);
    // A dot at the end is not dropped from a plain name, so d.txt is not found. e_no_files has the
    // same value, 16, as exit_no_files.
    EXPECT_EQ(run_convert({tmp.path("d.txt.")}).code, e_no_files);
}

TEST(Cli, ConvertsWithAbsolutePathsAndSlashSwitches)
{
    test::TempDir tmp;
    test::write_file(tmp.path("Drum.wav"), wav8({0x00, 0x80, 0xFF}));
    // '/' starts a switch only when a known switch follows: "/RAW" is one, an absolute path is not.
    RunResult r = run_convert({tmp.path("Drum.wav"), tmp.path("out/deeper"), "/RAW"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Going from unsigned to signed flips the top bit of each sample: 0x00 becomes 0x80, 0x80
    // becomes 0x00 and 0xFF becomes 0x7F. Both missing folder levels are created, and GetFileName
    // turns "Drum.wav" into DRUM.
    EXPECT_EQ(test::read_file(tmp.path("out/deeper/DRUM.RAW")), (Bytes{0x80, 0x00, 0x7F}));
    EXPECT_NE(r.out.find("  Target  : PCM Signed Raw Sound File"), std::string::npos);
    // Several switches and output paths: the last counts.
    r = run_convert({"-RAW", tmp.path("Drum.wav"), tmp.path("x"), tmp.path("y"), "-SND"});
    EXPECT_EQ(r.code, 0);
    // 8-bit WAV samples are unsigned already, so -SND leaves the bytes as they are. Had the
    // earlier -RAW won, the first would be 0x80.
    EXPECT_EQ(test::read_file(tmp.path("y/DRUM.SND")), (Bytes{0x00, 0x80, 0xFF}));
    EXPECT_FALSE(fs::exists(tmp.path("x")));
}

TEST(Cli, DefaultOutputIsTheCurrentFolder)
{
    test::TempDir tmp;
    test::write_file(tmp.path("one.wav"), wav8({5, 6}));
    auto old = fs::current_path();
    fs::current_path(tmp.dir());
    RunResult r = run_convert({"one.wav", "-SND"});
    // The current folder belongs to the whole process, so it is put back before the checks and
    // later tests don't inherit it.
    fs::current_path(old);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(test::read_file(tmp.path("ONE.SND")), (Bytes{5, 6}));
}

TEST(Cli, FailuresOfSingleFilesDoNotEndTheRun)
{
    test::TempDir tmp;
    // Just the 12-byte RIFF header: enough to look like a WAV, with neither format nor data behind
    // it.
    test::write_file(tmp.path("a.wav"),
                     Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});  // no chunks
    test::write_file(tmp.path("b.wav"), wav8({1, 2}));
    RunResult r = run_convert({tmp.path("*.wav"), tmp.path("o"), "-RAW"});
    EXPECT_EQ(r.code, exit_failed);
    EXPECT_NE(r.err.find("ERROR   : The input format file is unsupported (A.WAV)"),
              std::string::npos);
    // a.wav sorts first and fails, so B.RAW can exist only if the run went on after the error.
    EXPECT_TRUE(fs::exists(tmp.path("o/B.RAW")));
    // A target this build cannot write.
    r = run_convert({tmp.path("b.wav"), tmp.path("o"), "-TXW"});
    EXPECT_EQ(r.code, exit_failed);
    EXPECT_NE(r.err.find("Specified output format is unsupported (B.WAV)"), std::string::npos);
}

TEST(Cli, TwoInputsMappingToOneOutputDoNotOverwriteEachOther)
{
    test::TempDir tmp;
    test::write_file(tmp.path("Same.wav"), wav8({1, 1}));
    test::write_file(tmp.path("same.WAV"), wav8({2, 2}));
    // GetFileName upper-cases both names to SAME.RAW. "Same.wav" sorts first ('S' is 0x53, 's'
    // 0x73) and claims the output; claim_output then returns false for the second.
    RunResult r = run_convert({tmp.path("*.wav"), tmp.path("o"), "-RAW"});
    EXPECT_EQ(r.code, exit_failed);
    EXPECT_NE(r.err.find("(SAME.RAW)"), std::string::npos);
    // Sample 1 with its top bit flipped is 0x81; 0x82 here would mean that the second file had
    // overwritten the first.
    EXPECT_EQ(test::read_file(tmp.path("o/SAME.RAW")), (Bytes{0x81, 0x81}));  // the first one's
}

TEST(Cli, OutputsNeverReplaceOtherInputsOfTheRun)
{
    test::TempDir tmp;
    test::write_file(tmp.path("A.RAW"), Bytes{7, 7, 7});  // an input (of unknown format)
    test::write_file(tmp.path("A.WAV"), wav8({1, 2}));
    // The pattern takes in both files, and the output folder is the input folder, so A.WAV would
    // be written over A.RAW, itself an input of this run.
    RunResult r = run_convert({tmp.path("*"), tmp.dir(), "-RAW"});
    EXPECT_EQ(r.code, exit_failed);
    EXPECT_NE(r.err.find("The target and the source file have the same name (A.RAW)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(test::read_file(tmp.path("A.RAW")), (Bytes{7, 7, 7}));
    // Another run may replace it: it is no input there.
    r = run_convert({tmp.path("A.WAV"), tmp.dir(), "-RAW"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::read_file(tmp.path("A.RAW")), (Bytes{0x81, 0x82}));
}

TEST(Cli, AnOutputNameThatIsTheInputUnderAnotherNameIsRefused)
{
    test::TempDir tmp;
    test::write_file(tmp.path("b.wav"), wav8({1, 2}));
    // The output's name is a hard link to the input: writing it would replace the input.
    ASSERT_EQ(::link(tmp.path("b.wav").c_str(), tmp.path("B.RAW").c_str()), 0);
    // A hard link has a path of its own, so comparing names or resolved paths would not notice it;
    // the two names have to be recognised as one file.
    RunResult r = run_convert({tmp.path("b.wav"), tmp.dir(), "-RAW"});
    EXPECT_EQ(r.code, exit_failed);
    EXPECT_NE(r.err.find("The target and the source file have the same name (B.RAW)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(test::read_file(tmp.path("b.wav")), wav8({1, 2}));
}

TEST(Cli, SeveralOutputsMayGoToOneDevice)
{
    // Output names linked to /dev/null discard every wave; to /dev/full every one fails to be
    // written. Neither is a file that a second output would overwrite.
    test::TempDir tmp;
    test::write_file(tmp.path("A.wav"), wav8({1, 2}));
    test::write_file(tmp.path("B.wav"), wav8({3, 4}));
    fs::create_directory(tmp.path("o"));
    struct Case {
        const char* device;
        int code;
        const char* err;
    };
    // On Linux, /dev/full accepts an open but fails writes with "No space left on device". Both
    // errors must appear and be counted, so the last line says 2.
    const Case cases[] = {
        {"/dev/null", exit_ok, ""},
        {"/dev/full", exit_failed,
         "\n  ERROR   : File can't be written (A.RAW): No space left on device\n\n"
         "\n  ERROR   : File can't be written (B.RAW): No space left on device\n\n"
         "\n  FAILED  : 2 files or waves were not converted\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        for (const char* n : {"o/A.RAW", "o/B.RAW"}) {
            // The second round finds the links of the first. Removing a link leaves its device
            // alone, and create_symlink would fail on a name that exists.
            fs::remove(tmp.path(n));
            fs::create_symlink(c.device, tmp.path(n));
        }
        // Both links resolve to the same device path, so claim_output would refuse the second
        // output as a duplicate if it did not let character devices through first.
        RunResult r = run_convert({tmp.path("*.wav"), tmp.path("o"), "-RAW"});
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
        // The links must survive: output goes through them to the device, and a writer that put a
        // new file in place of the name would break this.
        EXPECT_TRUE(fs::is_symlink(tmp.path("o/A.RAW")) && fs::is_symlink(tmp.path("o/B.RAW")));
    }
}

TEST(Cli, DosPatternsWithoutExtension)
{
    test::TempDir tmp;
    test::write_file(tmp.path("NOEXT"), wav8({1}));
    test::write_file(tmp.path("with.wav"), wav8({1}));
    // As on DOS, "*." means names without an extension, and "NOEXT.*" below also matches a name
    // that has no dot at all.
    RunResult r = run_convert({tmp.path("*.")});
    EXPECT_NE(r.out.find("File    : NOEXT"), std::string::npos);
    EXPECT_EQ(r.out.find("with.wav"), std::string::npos);
    r = run_convert({tmp.path("NOEXT.*")});
    EXPECT_NE(r.out.find("File    : NOEXT"), std::string::npos);
}

TEST(Cli, TheProgramsExitCodes)
{
#ifdef CONVERT_BINARY
    test::TempDir tmp;
    test::write_file(tmp.path("a.wav"), wav8({1, 2}));
    const std::string bin = test::q(CONVERT_BINARY);
    EXPECT_EQ(test::sh(bin), 0);
    EXPECT_EQ(test::sh(bin + " -bogus"), 1);
    EXPECT_EQ(test::sh(bin + " " + test::q(tmp.path("*.none"))), 16);
    EXPECT_EQ(
        test::sh(bin + " " + test::q(tmp.path("a.wav")) + " " + test::q(tmp.path("o")) + " -SND"),
        0);
    EXPECT_EQ(test::read_file(tmp.path("o/A.SND")), (Bytes{1, 2}));
    // "/dev/full" begins with a slash but is no known switch, so it is taken as the output path.
    // It is a device and not a folder, so no file can be created below it.
    EXPECT_EQ(test::sh(bin + " " + test::q(tmp.path("a.wav")) + " /dev/full -SND"),
              exit_failed);  // a failed file
    // A listing that cannot be written to its reader fails too.
    EXPECT_EQ(test::sh("(" + bin + " " + test::q(tmp.path("a.wav")) + " >/dev/full)"), exit_failed);
    EXPECT_EQ(test::sh("(" + bin + " " + test::q(tmp.path("a.wav")) + " >/dev/null)"), exit_ok);
#else
    GTEST_SKIP() << "program not built";
#endif
}

}  // namespace
}  // namespace cnvt
