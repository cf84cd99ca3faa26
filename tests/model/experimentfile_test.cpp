#include "model/experimentfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fakeserializer.h"
#include "fuzzseed.h"
#include "model/tavirdoc.h"
#include "scripteduiservices.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    const std::string text = ReadFileText(path);
    return {text.begin(), text.end()};
}

class ExperimentFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(doc.OnNewDocument());
        doc.m_nExpTime = 60'000;
        doc.m_units.push_back(MakeUnit(0, 1'000, 2'000, "KCl"));
        doc.CompileEvents();
        doc.SetModifiedFlag();
    }

    // The names in the folder, to see that no temporary file is left behind.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir temp;
    const fs::path& dir = temp.Path();
    ScriptedUiServices ui;
    CExperimentFile file;
    CTAVIRDoc doc{ui, file};
};

}  // namespace

TEST_F(ExperimentFileTest, SavedExperimentOpensAgain) {
    const fs::path path = dir / "a.kdx";
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_FALSE(doc.IsModified());
    const std::vector<std::uint8_t> bytes = ReadAll(path);
    EXPECT_EQ(bytes.size(), 606u);
    SaveFuzzSeed(bytes);

    CTAVIRDoc opened(ui, file);
    ASSERT_TRUE(opened.OnOpenDocument(path));
    EXPECT_EQ(opened.m_strPath, path.string());
    EXPECT_EQ(opened.UnitCount(), 1);
    EXPECT_EQ(opened.m_units.front()->Drug(), "KCl");
    EXPECT_EQ(opened.m_DownloadImage, doc.m_DownloadImage);
    EXPECT_EQ(Listing(), std::vector<std::string>{"a.kdx"});
}

TEST_F(ExperimentFileTest, FailedSaveLeavesTheOldFileUntouched) {
    const fs::path path = dir / "a.kdx";
    std::ofstream(path) << "the experiment saved before";
    const std::vector<std::uint8_t> before = ReadAll(path);

    // A file size limit makes the write fail part-way, as a full disk does.
    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 100;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved606 = doc.OnSaveDocument(path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved606);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(Listing(), std::vector<std::string>{"a.kdx"});
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("File too large"), std::string::npos) << ui.messages[0].text;
}

TEST_F(ExperimentFileTest, ReplacingKeepsPermissionsAndLinks) {
    const fs::path target = dir / "real.kdx";
    const fs::path link = dir / "link.kdx";
    std::ofstream(target) << "old";
    ::chmod(target.c_str(), 0640);
    fs::create_symlink(target, link);

    ASSERT_TRUE(doc.OnSaveDocument(link));

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(target).size(), 606u);
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ExperimentFileTest, FilesThatCannotBeOpenedSayWhy) {
    const fs::path huge = dir / "huge.kdx";
    std::ofstream(huge).close();
    fs::resize_file(huge, CExperimentFile::kMaxFileSize + 1);  // sparse: no disk used

    struct Case {
        fs::path path;
        const char* reason;
    };
    const Case cases[] = {
        {dir / "missing.kdx", "No such file or directory"},
        {dir, "not a file"},
        {huge, "too large"},
    };
    for (const Case& c : cases) {
        ui.messages.clear();
        CTAVIRDoc opened(ui, file);
        EXPECT_FALSE(opened.OnOpenDocument(c.path)) << c.path;
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_NE(ui.messages[0].text.find(c.reason), std::string::npos) << ui.messages[0].text;
    }
}

TEST_F(ExperimentFileTest, SavingIntoAMissingFolderFails) {
    EXPECT_FALSE(doc.OnSaveDocument(dir / "no-such-folder" / "a.kdx"));
    EXPECT_TRUE(doc.IsModified());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("No such file or directory"), std::string::npos);
}

TEST_F(ExperimentFileTest, PipeTargetIsWrittenInPlace) {
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader must be there for the save to open the pipe for writing.
    std::string received;
    std::thread reader([&] { received = ReadFileText(fifo); });
    const bool saved = doc.OnSaveDocument(fifo);
    reader.join();

    EXPECT_TRUE(saved);
    EXPECT_EQ(received.size(), 606u);
    struct stat st;
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));  // still the pipe, not a file put in its place
    EXPECT_EQ(Listing(), std::vector<std::string>{"pipe"});
}

TEST_F(ExperimentFileTest, DeviceTargetsAreWrittenNotReplaced) {
    struct Case {
        const char* device;
        bool saves;
        const char* says;
    };
    const Case cases[] = {
        {"/dev/null", true, ""},
        {"/dev/full", false, "No space left on device"},
    };
    for (const Case& c : cases) {
        ui.messages.clear();
        EXPECT_EQ(doc.OnSaveDocument(c.device), c.saves) << c.device;
        struct stat st;
        ASSERT_EQ(::stat(c.device, &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << c.device << " was replaced";
        if (c.saves) continue;
        ASSERT_EQ(ui.messages.size(), 1u) << c.device;
        EXPECT_NE(ui.messages[0].text.find(c.says), std::string::npos) << ui.messages[0].text;
    }
}

TEST_F(ExperimentFileTest, FolderTargetIsRefused) {
    const fs::path folder = dir / "folder.kdx";
    fs::create_directory(folder);
    EXPECT_FALSE(doc.OnSaveDocument(folder));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("It is a folder."), std::string::npos) << ui.messages[0].text;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
}
