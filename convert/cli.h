// The command line of the converter: "CONVERT InputPath [OutputPath] [OutFmt]".
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace cnvt {

// Runs the program with the arguments after the program name, printing progress to `out` and
// errors to `err`. Returns the exit code: 0 after a run (also when single files failed), 1 for an
// invalid switch, 16 when no file matches.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The format number of a switch word (upper case, without its '-'), 27 for "OUT", 0 when unknown.
int GetType(const std::string& word);

// The usage text.
void Help(std::ostream& out);

}  // namespace cnvt
