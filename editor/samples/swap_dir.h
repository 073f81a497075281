// The private folder of a sample store's swap files: made (mode 0700) in the system's folder for
// temporary files when the first sample is swapped out, each file from mkstemp inside it, and
// removed with whatever is in it when the store ends, at exit, or when the program is stopped
// by a signal (SIGINT, SIGTERM, SIGHUP and the other signals that end a program).
#pragma once

#include <string>

namespace samples {

class SwapFolder {
public:
    // parent: where the folder is made; empty for the system's folder for temporary files.
    explicit SwapFolder(std::string parent = {});
    ~SwapFolder();
    SwapFolder(const SwapFolder&) = delete;
    SwapFolder& operator=(const SwapFolder&) = delete;

    std::string parent;

    // A new empty file in the folder, made on first use: its descriptor (open for reading and
    // writing) and its name in name, or -1 when it cannot be made.
    int create(std::string& name);
    // Deletes one file made by create.
    static void remove(const std::string& name);
    // Deletes the folder and everything in it.
    void remove_all();
    // The folder, or empty while there is none.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int entry_ = -1;  // its place in the list the signal handler clears
};

}  // namespace samples
