// Every input a fuzzer ever broke, replayed through its target in the ordinary builds, so that a
// mended fault stays mended without clang: fuzz/regressions/TARGET/ holds them, one file each.
// Each target also runs once on the empty input, so that a harness that no longer works shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz_registry.h"

namespace {

namespace fs = std::filesystem;

struct Case {
    const fuzz::Entry* target;
    std::string file;  // empty: the empty input
};

// How a case shows in a failure message: the target and the file.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.target->name << " " << (c.file.empty() ? "(empty input)" : c.file);
}

std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    const fs::path root = fs::path(TRAKO_SOURCE_DIR) / "fuzz" / "regressions";
    for (size_t i = 0; i < fuzz::TARGET_COUNT; ++i) {
        const fuzz::Entry& t = fuzz::TARGETS[i];
        cases.push_back({&t, ""});
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root / t.name, ec))
            if (e.is_regular_file()) files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        for (const std::string& f : files) cases.push_back({&t, f});
    }
    return cases;
}

std::string case_name(const testing::TestParamInfo<Case>& info)
{
    std::string n = info.param.target->name;
    n += "_" + (info.param.file.empty() ? std::string("empty")
                                        : fs::path(info.param.file).filename().string());
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

class Replay : public testing::TestWithParam<Case> {};

TEST_P(Replay, RunsCleanly)
{
    std::vector<uint8_t> data;
    if (!GetParam().file.empty()) {
        std::ifstream f(GetParam().file, std::ios::binary);
        ASSERT_TRUE(f) << GetParam().file;
        data.assign(std::istreambuf_iterator<char>(f), {});
    }
    // The sanitizers of the asan build, and the target's own checks, catch what went wrong.
    EXPECT_EQ(GetParam().target->run(data.data(), data.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, testing::ValuesIn(all_cases()), case_name);

}  // namespace
