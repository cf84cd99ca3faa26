/*
 * Checks saving and opening through the real file system, using a temporary folder for each test.
 * Each save goes through the document, so the tests see the returned result, the modified flag and
 * the message shown to the user as well as the bytes on disk. A save must either complete or leave
 * the old file as it was, without stray files beside it. Links, pipes, devices and folders are
 * covered as well, since putting a new file in their place would destroy them.
 */
#include "model/experimentfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fakeserializer.h"
#include "fuzzseed.h"
#include "model/experimentdocument.h"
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
        doc.SetExperimentTime(60'000);
        doc.AddInterval(*MakeUnit(0, 1'000, 2'000, "KCl"));
        doc.CompileEvents();
        // Set so that a test can tell a successful save, which clears the flag, from a failed one,
        // which keeps it.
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
    // A reference into `temp`, which is declared before it and so is constructed first.
    const fs::path& dir = temp.Path();
    ScriptedUiServices ui;
    CExperimentFile file;
    // Declared last: it uses `ui` and `file`, which must exist before it and be destroyed after
    // it.
    CExperimentDocument doc{ui, file};
};

}  // namespace

TEST_F(ExperimentFileTest, SavedExperimentOpensAgain) {
    const fs::path path = dir / "a.kdx";
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_FALSE(doc.IsModified());
    const std::vector<std::uint8_t> bytes = ReadAll(path);
    // The size of a file with one compiled interval. The tests below use 606 to tell a complete
    // save from a partial one.
    EXPECT_EQ(bytes.size(), 606u);
    SaveFuzzSeed(bytes);

    // A second document, so that what is checked can only have come from the file.
    CExperimentDocument opened(ui, file);
    ASSERT_TRUE(opened.OnOpenDocument(path));
    EXPECT_EQ(opened.Path(), path.string());
    EXPECT_EQ(opened.IntervalCount(), 1);
    EXPECT_EQ(opened.Intervals().front()->Drug(), "KCl");
    EXPECT_EQ(opened.DownloadImage(), doc.DownloadImage());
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
    // Below the 606 bytes needed. Only the soft limit is lowered, so the process may raise it
    // again afterwards.
    small.rlim_cur = 100;
    // By default SIGXFSZ ends the process. Ignored, it lets the write return the error "File too
    // large" instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later: a failed ASSERT here would return with the small limit
    // still in force for the tests that follow.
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

TEST_F(ExperimentFileTest, ReplacingKeepsPermissions) {
    const fs::path target = dir / "real.kdx";
    std::ofstream(target) << "old";
    ::chmod(target.c_str(), 0640);

    ASSERT_TRUE(doc.OnSaveDocument(target));

    EXPECT_EQ(ReadAll(target).size(), 606u);
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Saving through a symbolic link writes the file it names, also one that
// does not exist yet, and leaves the link a link.
TEST_F(ExperimentFileTest, SavingThroughALinkWritesTheFileItNames) {
    fs::create_directory(dir / "data");
    std::ofstream(dir / "data" / "old.kdx") << "old";
    struct Case {
        const char* what;
        std::vector<std::pair<fs::path, fs::path>> links;  // link, what it says
        fs::path saved;                                   // the file that must hold the experiment
    };
    // A relative link counts from the folder the link is in, not from the working directory. In
    // the last case first.kdx leads to data/second.kdx, whose "third.kdx" therefore means
    // data/third.kdx.
    const Case cases[] = {
        {"a link to a file", {{dir / "old-link.kdx", dir / "data" / "old.kdx"}}, dir / "data" / "old.kdx"},
        {"a dangling link, relative", {{dir / "new-link.kdx", "data/new.kdx"}}, dir / "data" / "new.kdx"},
        {"a dangling link, absolute", {{dir / "abs-link.kdx", dir / "data" / "abs.kdx"}}, dir / "data" / "abs.kdx"},
        {"a link to a dangling link",
         {{dir / "first.kdx", "data/second.kdx"}, {dir / "data" / "second.kdx", "third.kdx"}},
         dir / "data" / "third.kdx"},
    };
    for (const Case& c : cases) {
        for (const auto& [link, to] : c.links) fs::create_symlink(to, link);
        const fs::path saveAs = c.links.front().first;
        ASSERT_TRUE(doc.OnSaveDocument(saveAs)) << c.what << ": " << ui.messages.back().text;
        for (const auto& [link, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(link)) << c.what;
            EXPECT_EQ(fs::read_symlink(link), to) << c.what;
        }
        EXPECT_EQ(ReadAll(c.saved).size(), 606u) << c.what;
        // symlink_status does not follow links, so this holds only if the file itself is there and
        // not another link.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.saved))) << c.what;
    }
    // Nothing left behind beside the files.
    std::vector<std::string> inData;
    for (const auto& entry : fs::directory_iterator(dir / "data")) inData.push_back(entry.path().filename());
    std::sort(inData.begin(), inData.end());
    // second.kdx is the link from the last case; the other four are experiments. A temporary file
    // made beside a target would show up here.
    EXPECT_EQ(inData, (std::vector<std::string>{"abs.kdx", "new.kdx", "old.kdx", "second.kdx", "third.kdx"}));
}

TEST_F(ExperimentFileTest, ALoopOfLinksIsRefusedAndLeftAsItWas) {
    // The links name each other, so following them has no end; the save has to give up with the
    // system's error.
    fs::create_symlink("b.kdx", dir / "a.kdx");
    fs::create_symlink("a.kdx", dir / "b.kdx");
    EXPECT_FALSE(doc.OnSaveDocument(dir / "a.kdx"));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("Too many levels of symbolic links"), std::string::npos)
        << ui.messages[0].text;
    EXPECT_EQ(fs::read_symlink(dir / "a.kdx"), "b.kdx");
    EXPECT_EQ(fs::read_symlink(dir / "b.kdx"), "a.kdx");
}

// A name at the file system's limit saves: the temporary file beside it
// must not have a longer one.
TEST_F(ExperimentFileTest, ANameOfTheLongestLengthSaves) {
    const long longest = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    // pathconf returns -1 when there is no limit or on failure, which would turn into a huge
    // length in the conversion below.
    ASSERT_GT(longest, 4);
    // The extension takes four characters of the limit: with 255, the name is 251 letters and
    // ".kdx".
    const std::string name = std::string(std::size_t(longest) - 4, 'e') + ".kdx";
    ASSERT_TRUE(doc.OnSaveDocument(dir / name)) << ui.messages.back().text;
    EXPECT_EQ(ReadAll(dir / name).size(), 606u);
    EXPECT_EQ(Listing(), std::vector<std::string>{name});
    // The first save created the file; this one replaces an existing file of the same name length.
    ASSERT_TRUE(doc.OnSaveDocument(dir / name)) << "replacing it";
    EXPECT_EQ(Listing(), std::vector<std::string>{name});
}

// Neither a check nor an open waits on what is not a file: a FIFO without
// a writer or a device is refused at once.
TEST_F(ExperimentFileTest, FilesThatCannotBeOpenedSayWhy) {
    const fs::path huge = dir / "huge.kdx";
    std::ofstream(huge).close();
    // One byte over the limit, the smallest size that must be refused.
    fs::resize_file(huge, CExperimentFile::kMaxFileSize + 1);  // sparse: no disk used
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socketFile = dir / "socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure is zeroed and the copy stops one byte short, so the path is terminated.
    std::strncpy(address.sun_path, socketFile.c_str(), sizeof address.sun_path - 1);
    // Binding is what creates the socket file; nothing has to listen on it.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        fs::path path;
        std::string opened;   // in the message of an open
        std::string checked;  // WhyNotReadable
    };
    // The two texts can differ for one file. Opening a socket fails in the system with "No such
    // device or address", whereas WhyNotReadable looks at the kind of file and names it.
    const Case cases[] = {
        {dir / "missing.kdx", "No such file or directory", (dir / "missing.kdx").string() + ": No such file or directory"},
        {dir, "It is a directory, not an experiment file.", dir.string() + " is a directory, not an experiment file"},
        {fifo, "It is a FIFO, not an experiment file.", fifo.string() + " is a FIFO, not an experiment file"},
        {"/dev/null", "It is a device, not an experiment file.", "/dev/null is a device, not an experiment file"},
        {socketFile, "No such device or address", socketFile.string() + " is a socket, not an experiment file"},
        {huge, "too large", huge.string() + " is far too large to be an experiment file"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CExperimentFile::WhyNotReadable(c.path), c.checked);
        ui.messages.clear();
        CExperimentDocument opened(ui, file);
        EXPECT_FALSE(opened.OnOpenDocument(c.path)) << c.path;
        // One message per failed open: the user must not be told twice.
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_NE(ui.messages[0].text.find(c.opened), std::string::npos) << ui.messages[0].text;
    }
    ::close(listener);
    ASSERT_TRUE(doc.OnSaveDocument(dir / "saved.kdx"));
    // An empty string means that nothing speaks against reading the file.
    EXPECT_EQ(CExperimentFile::WhyNotReadable(dir / "saved.kdx"), "");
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
    // Runs beside the save because opening a pipe to read waits for a writer. The read ends when
    // the save closes its side.
    std::thread reader([&] { received = ReadFileText(fifo); });
    const bool saved = doc.OnSaveDocument(fifo);
    // Joined before `received` is looked at, since the thread writes to it until then.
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
    // /dev/null accepts all bytes, while /dev/full fails each write as a full disk would. The
    // second shows that an error while writing in place is reported too.
    const Case cases[] = {
        {"/dev/null", true, ""},
        {"/dev/full", false, "No space left on device"},
    };
    for (const Case& c : cases) {
        ui.messages.clear();
        EXPECT_EQ(doc.OnSaveDocument(c.device), c.saves) << c.device;
        struct stat st;
        ASSERT_EQ(::stat(c.device, &st), 0);
        // Still a character device: a save that renamed a new file over the target would have left
        // a regular file.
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
    // Nothing was put inside the folder either, neither the experiment nor a temporary file.
    EXPECT_TRUE(fs::is_empty(folder));
}
