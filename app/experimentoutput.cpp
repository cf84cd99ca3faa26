/*
 * Sends an experiment to a file or a printer and reports the outcome as text. OnExport and OnPrint
 * deal with the user: they ask, call ExportExperiment or PrintExperiment, and show a message box
 * on failure. Those two workers open no dialog and report only through their return value.
 * PageInfo supplies the page's heading data to both routes, with the time taken after the dialog
 * has closed.
 */
#include "app/experimentoutput.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "app/closegate.h"
#include "model/eventstable.h"
#include "model/experimentdocument.h"
#include "platform/fileio.h"
#include "platform/uiservices.h"

namespace {

const char* const kCaption = "Vantor-4";
// Pairs of a label and its pattern, separated by bars and closed by a double bar. The chosen entry
// is not read back: the path's extension alone decides the format.
const char* const kExportFilter =
    "PDF page(*.pdf)|*.pdf|PNG picture(*.png)|*.png|SVG drawing(*.svg)|*.svg|Events "
    "table(*.tsv)|*.tsv||";

}  // namespace

ExperimentPageInfo PageInfo(const CExperimentDocument& doc, const QString& title, std::time_t when) {
    return {title.toStdString(), doc.Path(), PageDate(when)};
}

std::string ExportExperiment(const CExperimentDocument& doc, const ExperimentPageInfo& info,
                             const std::string& path) {
    // Picture formats are tried first, then the events table; what matches neither is refused
    // before anything is written.
    if (const std::optional<PictureFormat> format = PictureFormatFor(path)) {
        return WriteExperimentPicture(doc, info, path, *format);
    }
    if (ExtensionOf(path) == ".tsv") {
        // WriteEventsTable returns an empty text on success; otherwise its text completes the
        // sentence begun with "Cannot write".
        const std::string error = WriteEventsTable(path, PlanEventsTable(doc));
        return error.empty() ? "" : "Cannot write " + error;
    }
    return "Cannot write \"" + path +
           "\": give the file one of the extensions .pdf, .png, .svg or .tsv.";
}

QString OnExport(const CExperimentDocument& doc, UiServices& ui, const QString& title) {
    FileDialogOptions options;
    options.title = "Export Experiment";
    options.filter = kExportFilter;
    options.defaultExtension = ".pdf";
    // Beside the experiment's file, when it has one.
    const QString name = QFileInfo(title).completeBaseName() + QStringLiteral(".pdf");
    // An experiment without a path proposes the bare name. With one, "trial.pdf" is put in that
    // file's folder, so the dialog gets a full path.
    options.initialName =
        (doc.Path().empty()
             ? name
             : QFileInfo(QString::fromStdString(doc.Path())).dir().filePath(name))
            .toStdString();
    options.overwritePrompt = true;
    const std::optional<std::string> path = ui.SaveFileDialog(options);
    // Cancelling is no failure: the empty result comes without a message box.
    if (!path) return {};
    const std::string error =
        ExportExperiment(doc, PageInfo(doc, title, std::time(nullptr)), *path);
    if (!error.empty()) {
        ui.MessageBox(error, kCaption, MessageButtons::Ok, MessageIcon::Error);
        return {};
    }
    QString said = QStringLiteral("Exported to ") + QString::fromStdString(*path);
    if (ExtensionOf(*path) == ".tsv") {
        said += QStringLiteral(", its sidecar to ") + QString::fromStdString(SidecarPathOf(*path));
    }
    return said;
}

bool PrintExperiment(QPagedPaintDevice& device, const CExperimentDocument& doc,
                     const ExperimentPageInfo& info) {
    QPainter painter;
    // Nothing is painted unless the device starts; the result of end() also counts, so true means
    // that both steps succeeded.
    if (!painter.begin(&device)) return false;
    PaintExperimentPage(painter, QRectF(0, 0, device.width(), device.height()), doc, info);
    return painter.end();
}

QString OnPrint(const CExperimentDocument& doc, UiServices& ui, const QString& title, CCloseGate& gate,
                QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(title);
    {
        // Declared before the dialog, so it is destroyed after it and the gate stays marked for
        // the dialog's whole life. The inner block ends both before the page is painted.
        const CCloseGate::Nested nested(&gate);
        QPrintDialog dialog(&printer, parent);
        if (dialog.exec() != QDialog::Accepted) return QStringLiteral("Printing cancelled");
    }
    if (PrintExperiment(printer, doc, PageInfo(doc, title, std::time(nullptr)))) {
        // An output file name is set when the dialog chose printing to a file; otherwise the
        // printer's name is reported.
        if (!printer.outputFileName().isEmpty())
            return QStringLiteral("Printed to ") + printer.outputFileName();
        return QStringLiteral("Sent to the printer ") + printer.printerName();
    }
    ui.MessageBox("The experiment could not be printed: the printer could not be started.",
                  kCaption, MessageButtons::Ok, MessageIcon::Error);
    return QStringLiteral("Not printed: the printer could not be started");
}
