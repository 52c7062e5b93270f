// The options --help names are the ones the hand-kept places name: the option
// table of docs/command-line.md, the bash completion, and the extra sections
// of the manual page (whose option list is --help itself).
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "support/harness.h"

namespace {

std::set<std::string> options_in(const std::string& text, const std::regex& re) {
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.insert((*it)[1].str());
    return found;
}

std::string source_file(const char* path) {
    std::string text = testing_support::read_file(std::string(ORVSCAN_SOURCE_DIR) + "/" + path);
    EXPECT_FALSE(text.empty()) << path;
    return text;
}

}  // namespace

TEST(HelpAndDocs, EveryPlaceNamesTheOptionsOfHelp) {
    testing_support::TempCwd cwd;
    testing_support::ProgramRun help = testing_support::run_program("--help");
    ASSERT_EQ(help.status, 0);
    const std::regex option("(--[a-z][a-z-]*)");
    std::set<std::string> expected = options_in(help.out, option);
    for (const char* o : {"--machine", "--host-root", "--db-dir", "--show", "--report", "--encoding", "--json",
                          "--capture", "--force", "--help", "--version"})
        EXPECT_TRUE(expected.count(o)) << o << " is missing from --help";

    // The reference table: one row per option, the option first.
    EXPECT_EQ(options_in(source_file("docs/command-line.md"), std::regex("\\n\\| `(--[a-z][a-z-]*)")), expected)
        << "docs/command-line.md's option table";
    EXPECT_EQ(options_in(source_file("packaging/bash-completion/orvscan"), option), expected)
        << "the bash completion";
    // roff spells a hyphen \-; the extra sections may name fewer options,
    // but none that --help does not have.
    std::set<std::string> in_page = options_in(source_file("packaging/orvscan.h2m"), 
        std::regex("(\\\\-\\\\-[a-z]+(?:\\\\-[a-z]+)*)"));
    for (std::string o : in_page) {
        o = std::regex_replace(o, std::regex("\\\\-"), "-");
        EXPECT_TRUE(expected.count(o)) << o << " in packaging/orvscan.h2m is no option of --help";
    }
}
