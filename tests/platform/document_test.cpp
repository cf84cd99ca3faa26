/*
 * Exercises CDocument through a subclass that keeps its files in memory, so that reading and
 * writing can be made to fail at will. The base class drives the subclass's ReadFile, WriteFile
 * and DeleteContents, and the tests look at what is left: contents, modified flag, messages shown
 * to the user, and hints sent to views. Failures are reported through the scripted UI services,
 * whose message list the tests read back.
 */
#include "platform/document.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/view.h"
#include "scripteduiservices.h"

namespace {

// A document whose file is a map of paths to "contents" held in memory.
class MemoryDocument : public CDocument {
public:
    using CDocument::CDocument;

    // The base reaches this hook when an open fails; that is how the old contents come to be gone.
    void DeleteContents() override { contents.clear(); }

    std::string contents;
    std::map<std::string, std::string> files;
    // Makes each WriteFile fail until it is cleared again.
    bool failWrites = false;

protected:
    // On a missing path contents is left alone, so a document found empty after a failed open was
    // emptied by the base class.
    DocumentIoResult ReadFile(const std::string& path) override {
        auto it = files.find(path);
        if (it == files.end()) return DocumentIoResult::Failure("The file does not exist.");
        contents = it->second;
        return DocumentIoResult::Success();
    }
    // A failure returns before the map is touched, so an earlier file under that path would
    // survive.
    DocumentIoResult WriteFile(const std::string& path) override {
        if (failWrites) return DocumentIoResult::Failure("The disk is full.");
        files[path] = contents;
        return DocumentIoResult::Success();
    }
};

// Keeps each update with its sender, in order of arrival.
struct HintView : CView {
    void OnUpdate(CView* sender, long hint) override { updates.push_back({sender, hint}); }
    std::vector<std::pair<CView*, long>> updates;
};

}  // namespace

TEST(DocumentTest, UpdateAllViewsSkipsTheSender) {
    ScriptedUiServices ui;
    MemoryDocument doc(ui);
    HintView a, b;
    doc.AddView(&a);
    doc.AddView(&b);
    doc.AddView(&a);  // added once only

    // The sender, a, is passed over; with a null sender, as in the next call, both views are told.
    doc.UpdateAllViews(&a, 4);
    doc.UpdateAllViews(nullptr, 0x100);

    EXPECT_EQ(a.updates, (std::vector<std::pair<CView*, long>>{{nullptr, 0x100}}));
    EXPECT_EQ(b.updates, (std::vector<std::pair<CView*, long>>{{&a, 4}, {nullptr, 0x100}}));

    doc.RemoveView(&b);
    doc.UpdateAllViews(nullptr, 1);
    // Still the two updates from before: a removed view hears nothing more.
    EXPECT_EQ(b.updates.size(), 2u);
}

TEST(DocumentTest, FailedSaveKeepsTheDocumentModifiedAndSaysWhy) {
    ScriptedUiServices ui;
    MemoryDocument doc(ui);
    doc.contents = "data";
    doc.SetModifiedFlag();
    doc.failWrites = true;

    // The message must carry both the path and the reason that WriteFile returned.
    EXPECT_FALSE(doc.OnSaveDocument("/x/a.kdx"));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.contents, "data");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("/x/a.kdx"), std::string::npos);
    EXPECT_NE(ui.messages[0].text.find("The disk is full."), std::string::npos);

    doc.failWrites = false;
    EXPECT_TRUE(doc.OnSaveDocument("/x/a.kdx"));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.files["/x/a.kdx"], "data");
}

TEST(DocumentTest, FailedOpenEmptiesTheDocumentAndSaysWhy) {
    ScriptedUiServices ui;
    MemoryDocument doc(ui);
    doc.files["/x/good.kdx"] = "stored";
    doc.contents = "old";

    EXPECT_FALSE(doc.OnOpenDocument("/x/missing.kdx"));
    EXPECT_EQ(doc.contents, "");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("The file does not exist."), std::string::npos);

    // Set by hand so that the successful open has a flag to clear.
    doc.SetModifiedFlag();
    EXPECT_TRUE(doc.OnOpenDocument("/x/good.kdx"));
    EXPECT_EQ(doc.contents, "stored");
    EXPECT_FALSE(doc.IsModified());
}

// The listener hears each change of the flag once, whichever step made it,
// and nothing when the flag stays as it was.
TEST(DocumentTest, TheModifiedListenerHearsEveryChangeAndOnlyChanges) {
    ScriptedUiServices ui;
    MemoryDocument doc(ui);
    doc.files["/x/good.kdx"] = "stored";
    std::vector<bool> heard;
    doc.SetModifiedListener([&heard](bool modified) { heard.push_back(modified); });

    doc.SetModifiedFlag();
    doc.SetModifiedFlag();  // no change
    EXPECT_TRUE(doc.OnSaveDocument("/x/a.kdx"));
    doc.SetModifiedFlag();
    EXPECT_TRUE(doc.OnOpenDocument("/x/good.kdx"));
    doc.SetModifiedFlag();
    EXPECT_TRUE(doc.OnNewDocument());
    EXPECT_TRUE(doc.OnNewDocument());  // no change
    doc.failWrites = true;
    doc.SetModifiedFlag();
    EXPECT_FALSE(doc.OnSaveDocument("/x/a.kdx"));  // stays modified
    // In order: set, saved, set, opened, set, new document, set. The repeated set, the second new
    // document and the failed save add nothing.
    EXPECT_EQ(heard, (std::vector<bool>{true, false, true, false, true, false, true}));
}
