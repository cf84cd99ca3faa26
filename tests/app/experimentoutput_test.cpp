// Experiment > Export... in each format, its refusals, and the page printed.

#include "app/experimentoutput.h"

#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "apptestfixture.h"
#include "model/eventstable.h"
#include "whenmodal.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so the checks of its content fail.
std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the command through the shell and collects its standard output. If the command cannot be
// started or prints nothing, the result is empty and the caller's search for a text fails.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // fread may fill only part of the buffer, so just the n bytes read are appended; 0 ends
        // the loop.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

class ExperimentOutputTest : public AppTest {
protected:
    void SetUp() override {
        Start();
        Frame().Action(Command::kFileNew)->trigger();
        doc = app->GetActiveDoc();
        // The start at 30'500 ms is the 00:00:30.50 that the printing test looks for in the page's
        // text.
        LoadExperiment(*doc, 60'000, {{0, 10'000, 20'000}, {3, 30'500, 45'000}});
    }
    // Export... answered with path; what the status bar said.
    QString Export(const fs::path& path) {
        // The answer must be queued before the action asks for a path. The status bar is read
        // right after trigger(), so the export has to be finished by then.
        ui.saveAnswers = {path.string()};
        Frame().Action(Command::kFileExport)->trigger();
        return Frame().statusBar()->currentMessage();
    }

    CExperimentDocument* doc = nullptr;
};

}  // namespace

TEST_F(ExperimentOutputTest, ExportWritesTheFormatItsExtensionNames) {
    // The extension is in capitals on purpose: the format is found regardless of case, and the
    // file keeps the name as it was given.
    EXPECT_EQ(Export(temp / "plan.PDF"),
              QString::fromStdString("Exported to " + (temp / "plan.PDF").string()));
    ASSERT_EQ(ui.saveDialogs.size(), 1u);
    // An experiment without a file yet is proposed by bare name, with no folder.
    EXPECT_EQ(ui.saveDialogs[0].initialName, "Vantor1.pdf");
    // rfind with position 0 can only match at the very start, so this tests for a prefix.
    EXPECT_EQ(Read(temp / "plan.PDF").rfind("%PDF", 0), 0u);
    Export(temp / "plan.png");
    // A PNG file begins with a byte that is not a letter, and the three letters follow it, hence
    // the offset of 1.
    EXPECT_EQ(Read(temp / "plan.png").substr(1, 3), "PNG");
    Export(temp / "plan.svg");
    EXPECT_NE(Read(temp / "plan.svg").find("<svg"), std::string::npos);
    // One export writes two files here; the sidecar takes the table's name with .json as its
    // extension.
    EXPECT_EQ(Export(temp / "plan.tsv"),
              QString::fromStdString("Exported to " + (temp / "plan.tsv").string() +
                                     ", its sidecar to " + (temp / "plan.json").string()));
    // The expected text comes from the same function, so this checks what reaches the disk, not
    // whether the table itself is right.
    EXPECT_EQ(Read(temp / "plan.tsv"), PlanEventsTable(*doc).tsv);
    EXPECT_EQ(Read(temp / "plan.json"), PlanEventsTable(*doc).sidecar);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
    EXPECT_FALSE(doc->IsModified()) << "exporting changes nothing";

    // A saved experiment's page is proposed beside its file.
    doc->SetPath((temp / "cells.kdx").string());
    Export(temp / "plan.pdf");
    // Only the folder comes from the experiment's path: the proposed name is still Vantor1, not
    // cells.
    EXPECT_EQ(ui.saveDialogs.back().initialName, (temp / "Vantor1.pdf").string());
}

TEST_F(ExperimentOutputTest, AnExportThatCannotBeWrittenIsSaidAndWritesNothing) {
    // One case fails on an extension that names no format, the other on a folder that does not
    // exist, where the message carries the system's own reason.
    const std::pair<fs::path, std::string> cases[] = {
        {temp / "plan.doc",
         "Cannot write \"" + (temp / "plan.doc").string() +
             "\": give the file one of the extensions .pdf, .png, .svg or .tsv."},
        {temp / "none" / "plan.pdf", "Cannot write \"" + (temp / "none" / "plan.pdf").string() +
                                         "\": No such file or directory."},
    };
    for (const auto& [path, message] : cases) {
        // Emptied for each case, so that the count of 1 below belongs to this export alone.
        ui.messages.clear();
        Export(path);
        ASSERT_EQ(ui.messages.size(), 1u) << path;
        EXPECT_EQ(ui.messages[0].text, message);
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST_F(ExperimentOutputTest, ThePagePrintsOnOnePage) {
    // Printing into a PDF file needs no real printer and leaves a page that can be examined.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageOrientation(QPageLayout::Landscape);
    const fs::path pdf = temp / "printed.pdf";
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    ASSERT_TRUE(PrintExperiment(printer, *doc, PageInfo(*doc, "Vantor1", 0)));
    // The line break is part of the search, so a count such as 10 or 12 does not pass for 1.
    EXPECT_NE(Output("pdfinfo '" + pdf.string() + "'").find("Pages:           1\n"),
              std::string::npos);
    // The closing dash makes pdftotext write to standard output, where Output can read it.
    const std::string text = Output("pdftotext '" + pdf.string() + "' -");
    EXPECT_NE(text.find("Vantor1"), std::string::npos) << text;
    EXPECT_NE(text.find("00:00:30.50"), std::string::npos) << text;
}

// Print... says in the status bar what became of the page, in place of what
// it said before.
TEST_F(ExperimentOutputTest, PrintSaysWhatBecameOfThePage) {
    Frame().statusBar()->showMessage("Earlier news");
    {
        // The print dialog is modal and holds up trigger() until it is closed, so the helper that
        // rejects it has to be in place beforehand. Acted() then shows that the dialog did come
        // up.
        const CWhenModal<QPrintDialog> cancel([](QPrintDialog* dialog) { dialog->reject(); });
        Frame().Action(Command::kFilePrint)->trigger();
        ASSERT_TRUE(cancel.Acted());
    }
    EXPECT_EQ(Frame().statusBar()->currentMessage(), "Printing cancelled");

    // Qt's own dialog, told to print to a file.
    const QString pdf = QString::fromStdString((temp / "printed.pdf").string());
    {
        const CWhenModal<QPrintDialog> print([&pdf](QPrintDialog* dialog) {
            // This is the object name of a field inside Qt's dialog, not part of its documented
            // interface, so its presence is checked before use.
            auto* file = dialog->findChild<QLineEdit*>("filename");
            ASSERT_NE(file, nullptr);
            file->setText(pdf);
            dialog->accept();
        });
        Frame().Action(Command::kFilePrint)->trigger();
        ASSERT_TRUE(print.Acted());
    }
    EXPECT_EQ(Frame().statusBar()->currentMessage(), "Printed to " + pdf);
    EXPECT_EQ(Read(temp / "printed.pdf").rfind("%PDF", 0), 0u);
    EXPECT_TRUE(ui.messages.empty());
}
