// The command line of the converter: "CONVERT InputPath [OutputPath] [OutFmt]".
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace cnvt {

// The exit codes of a run.
enum Exit {
    exit_ok = 0,          // every file listed, every wave converted
    exit_bad_switch = 1,  // an invalid switch: nothing was read
    exit_no_files = 16,   // no file matches the input path (the error's own number)
    exit_failed = 18,     // the run went on to the end, but some files or waves failed
};

// Runs the program with the arguments after the program name, printing progress to `out` and
// errors to `err`. Returns the exit code (see Exit). A run with failures ends with a line on
// `err` that says how many failed.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The format number of a switch word (upper case, without its '-'), 27 for "OUT", 0 when unknown.
int GetType(const std::string& word);

// The usage text.
void Help(std::ostream& out);

}  // namespace cnvt
