// The file requester and the remembered directories, one per kind of file (path key).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace ui {

// One remembered directory: the key (a requester's path key without its "#") and the path.
struct dir_path {
    std::string name;
    std::string path;
    std::unique_ptr<dir_path> next;
};

// Keys and paths longer than this are neither stored nor read back from "trako.cfg".
inline constexpr size_t PATH_TEXT_MAX = 1023;

class RememberedPaths {
public:
    RememberedPaths() = default;
    RememberedPaths(const RememberedPaths&) = delete;
    RememberedPaths& operator=(const RememberedPaths&) = delete;
    ~RememberedPaths();

    dir_path* FIND_PATH(const char* name) const;
    // Replaces the key's path or appends a new entry; sets PATHS_CHANGED. 0 when the key or the
    // path is too long to be saved, leaving the list as it was; 1 otherwise.
    int NEW_PATH(const char* name, const char* path);
    // The path stored for the key, or null.
    const char* GET_PATH(const char* name) const;
    // The count (16-bit, little-endian) and each key and path with its NUL. False if a write
    // failed.
    bool SAVE_PATHS(FILE* f) const;
    // Reads the count and the pairs and enters each with NEW_PATH. The end of the file, a record
    // without its NUL, or a key or path longer than PATH_TEXT_MAX ends the loading; the pairs
    // before it are kept. False when an over-long record ended it.
    bool LOAD_PATHS(FILE* f);

    size_t count() const;

    std::unique_ptr<dir_path> DP_ROOT;
    dir_path* DP_LAST = nullptr;
    int16_t PATHS_CHANGED = 0;
};

// One line of the requester's list.
inline constexpr int16_t FR_FILE = 0, FR_DIR = 1, FR_DRIVE = 2;
struct fr_node {
    int16_t dir = FR_FILE;
    uint32_t size = 0;
    std::string name;
    std::unique_ptr<fr_node> next;
};

// Case-insensitive wildcard match with '*' and '?'; "*.*" matches every name.
bool WILDCARD_MATCH(const char* patt, const char* name);

}  // namespace ui
