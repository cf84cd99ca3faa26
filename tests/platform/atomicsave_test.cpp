#include "platform/atomicsave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tempdir.h"

namespace {

namespace fs = std::filesystem;

// A rename that fails for want of room as it puts a file in place as "c".
int FullAtC(const char* from, const char* to) {
    if (std::string_view(to).ends_with("/c")) {
        errno = ENOSPC;
        return -1;
    }
    return std::rename(from, to);
}

// Three files saved together, the third failing as it is renamed into place:
// the first, which was there, gets its old content back; the second, which
// was not, is gone again; nothing is left beside them.
TEST(SaveFilesTogether, ARenameThatFailsPutsBackTheFilesAlreadyReplaced) {
    TempDir temp;
    std::ofstream(temp / "a") << "old a";
    std::ofstream(temp / "c") << "old c";
    const std::vector<FileToSave> files = {
        {temp / "a", "new a"}, {temp / "b", "new b"}, {temp / "c", "new c"}};

    EXPECT_EQ(SaveFilesTogether(files, {::write, FullAtC}),
              (temp / "c").string() + ": No space left on device. Nothing was written.");
    EXPECT_EQ(Listing(temp.Path()), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(ReadFileText(temp / "a"), "old a");
    EXPECT_EQ(ReadFileText(temp / "c"), "old c");

    EXPECT_EQ(SaveFilesTogether(files), "");
    EXPECT_EQ(Listing(temp.Path()), (std::vector<std::string>{"a", "b", "c"}));
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(ReadFileText(temp / name), std::string("new ") + name);
}

}  // namespace
