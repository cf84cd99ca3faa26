/*
 * Shows a folder's CSV files as a list and opens, copies or converts the selected one. Fill stores
 * each file's absolute path in the name column's user data, and SelectedPath reads it back for the
 * commands that act on a record. Opening and asking for a target go through three function
 * members, so a caller can replace the desktop and the save dialogs. The folder is read once, as
 * the dialog is constructed; files that come or go later do not change the list.
 */
#include "runrecordsdialog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "model/eventstable.h"
#include "run/recordeventstable.h"

namespace {

const char* const kCaption = "Run Records";
const char* const kNoRecordsText = "No run has been recorded yet.";
const char* const kModifiedFormat = "yyyy-MM-dd hh:mm:ss";
// CopyFile holds one chunk in memory at a time, whatever the file's size: 150 KiB goes in reads of
// 64, 64 and 22 KiB, then an empty one that ends the loop.
constexpr qint64 kCopyChunkBytes = 64 * 1024;

// fromLocalFile keeps characters such as # and ? as part of the path, where parsing the text as a
// URL would cut it there.
bool OpenWithDesktop(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

// A save dialog titled title, proposing name in the home folder, for files
// of one kind (filter) whose extension is suffix.
std::optional<QString> AskWithSaveDialog(QWidget* parent, const QString& name, const QString& title,
                                         const QString& filter, const QString& suffix) {
    QFileDialog dialog(parent, title, QDir::home().filePath(name), filter + QStringLiteral(";;All files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name without an extension gets the suffix before the dialog asks about
    // replacing a file, so the question is about the file that is written.
    dialog.setDefaultSuffix(suffix);
    // The check for an empty selection guards front() below; the caller sees it as a cancelled
    // dialog.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

std::optional<QString> AskForRecordCopy(QWidget* parent, const QString& name) {
    return AskWithSaveDialog(parent, name, QStringLiteral("Export Run Record"), QStringLiteral("CSV files (*.csv)"),
                             QStringLiteral("csv"));
}

std::optional<QString> AskForEventsTable(QWidget* parent, const QString& name) {
    return AskWithSaveDialog(parent, name, QStringLiteral("Export as Events Table"),
                             QStringLiteral("Events tables (*.tsv)"), QStringLiteral("tsv"));
}

// The folder's record files, newest first (by modification time, then by
// name, which starts with the run's start time).
QFileInfoList Records(const QString& folder) {
    // Name filters ignore case unless QDir::CaseSensitive is given, so RUN.CSV is listed too. A
    // folder that does not exist gives an empty list, not an error.
    QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.csv")}, QDir::Files, QDir::NoSort);
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime aTime = a.lastModified();
        const QDateTime bTime = b.lastModified();
        // Both comparisons run downwards: of two files with the same time, b.csv comes before
        // a.csv. Equal files must compare false, as std::stable_sort requires.
        return aTime != bTime ? aTime > bTime : a.fileName() > b.fileName();
    });
    return files;
}

// Copies source to target through a temporary file beside it, so that a
// failed copy leaves a target that existed as it was. Why it failed, or "".
QString CopyFile(const QString& source, const QString& target) {
    QFile in(source);
    // The source is opened first, so one that cannot be read ends the copy before anything is
    // created for the target.
    if (!in.open(QIODevice::ReadOnly)) return in.errorString();
    QSaveFile out(target);
    // A folder that forbids the temporary file may still hold a writable target.
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly)) return out.errorString();
    for (;;) {
        const QByteArray chunk = in.read(kCopyChunkBytes);
        if (chunk.isEmpty()) break;
        if (out.write(chunk) != chunk.size()) return out.errorString();
    }
    // An empty chunk means either the end of the file or a failed read. Without this check before
    // the commit, a read that broke off halfway would be committed as a complete, shortened copy.
    if (in.error() != QFileDevice::NoError) return in.errorString();
    // Only commit() puts the temporary file in the target's place, and errors in writing out
    // buffered data can first appear here. The earlier returns destroy out without it, which
    // discards the temporary file.
    if (!out.commit()) return out.errorString();
    return {};
}

}  // namespace

// An empty function argument is replaced by its default here, so the commands call the members
// without testing them. The widgets are created without a parent; adding them to the layouts below
// makes the dialog their owner.
CRunRecordsDialog::CRunRecordsDialog(const QString& folder, QWidget* parent, Opener opener,
                                     ExportPathAsker askExportPath, ExportPathAsker askEventsTablePath)
    : QDialog(parent),
      m_folder(folder),
      m_opener(opener ? std::move(opener) : Opener(OpenWithDesktop)),
      m_askExportPath(askExportPath ? std::move(askExportPath) : ExportPathAsker(AskForRecordCopy)),
      m_askEventsTablePath(askEventsTablePath ? std::move(askEventsTablePath)
                                              : ExportPathAsker(AskForEventsTable)),
      m_records(new QTreeWidget),
      m_empty(new QLabel(QString::fromUtf8(kNoRecordsText))),
      m_status(new QLabel),
      m_open(new QPushButton("Open")),
      m_export(new QPushButton("Export...")),
      m_exportEventsTable(new QPushButton("Export as Events Table...")),
      m_showFolder(new QPushButton("Show Folder")) {
    setWindowTitle(QString::fromUtf8(kCaption));

    auto* place = new QLabel(QStringLiteral("Folder: ") + QDir::toNativeSeparators(folder));
    place->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_records->setHeaderLabels({"Name", "Size", "Modified"});
    m_records->setRootIsDecorated(false);
    m_records->setSelectionMode(QAbstractItemView::SingleSelection);
    // The last column would otherwise take the spare width, which is meant for the file names.
    m_records->header()->setStretchLastSection(false);
    m_records->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    m_records->header()->setSectionResizeMode(SizeColumn, QHeaderView::ResizeToContents);
    m_records->header()->setSectionResizeMode(ModifiedColumn, QHeaderView::ResizeToContents);
    // Connected before Fill, so the selection it makes already reaches UpdateButtons, as the
    // user's later ones do.
    connect(m_records, &QTreeWidget::itemSelectionChanged, this, &CRunRecordsDialog::UpdateButtons);
    connect(m_records, &QTreeWidget::itemDoubleClicked, this, &CRunRecordsDialog::OnOpen);

    auto* close = new QPushButton("Close");
    // Enter opens the selected record, unless another button has the focus.
    m_open->setDefault(true);
    connect(m_open, &QPushButton::clicked, this, &CRunRecordsDialog::OnOpen);
    connect(m_export, &QPushButton::clicked, this, &CRunRecordsDialog::OnExport);
    connect(m_exportEventsTable, &QPushButton::clicked, this, &CRunRecordsDialog::OnExportEventsTable);
    connect(m_showFolder, &QPushButton::clicked, this, &CRunRecordsDialog::OnShowFolder);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {m_open, m_export, m_exportEventsTable, m_showFolder}) buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(close);

    auto* list = new QHBoxLayout;
    list->addWidget(m_records, 1);
    list->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(place);
    layout->addLayout(list, 1);
    layout->addWidget(m_empty);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    resize(640, 360);

    // Must come after the layouts are built: Fill may show m_empty, and a label still without a
    // parent would appear as a window of its own.
    Fill();
}

void CRunRecordsDialog::Fill() {
    // The tree owns its items and deletes them here, so no item pointer may be kept across a call.
    m_records->clear();
    const QLocale locale;
    for (const QFileInfo& file : Records(m_folder)) {
        auto* item = new QTreeWidgetItem(m_records);
        item->setText(NameColumn, file.fileName());
        // The visible text is only the file name; the commands need the whole path.
        item->setData(NameColumn, Qt::UserRole, file.absoluteFilePath());
        item->setToolTip(NameColumn, QDir::toNativeSeparators(file.absoluteFilePath()));
        item->setText(SizeColumn, locale.formattedDataSize(file.size()));
        item->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(ModifiedColumn, file.lastModified().toString(QString::fromUtf8(kModifiedFormat)));
    }
    // The newest record is the one usually wanted: it starts selected.
    if (QTreeWidgetItem* newest = m_records->topLevelItem(0)) m_records->setCurrentItem(newest);
    // topLevelItem(0) is null for an empty list, so nothing is selected then and this text takes
    // over.
    m_empty->setVisible(m_records->topLevelItemCount() == 0);
    // Called directly as well, because an empty list may cause no selection change, and the record
    // buttons would then stay enabled.
    UpdateButtons();
}

void CRunRecordsDialog::UpdateButtons() {
    // The record buttons follow the selection, while Show Folder depends only on the folder
    // existing at this moment.
    const bool selected = !SelectedPath().isEmpty();
    m_open->setEnabled(selected);
    m_export->setEnabled(selected);
    m_exportEventsTable->setEnabled(selected);
    m_showFolder->setEnabled(QFileInfo(m_folder).isDir());
}

QString CRunRecordsDialog::SelectedPath() const {
    // Single selection leaves at most one item here, so the first is the selected one.
    const QList<QTreeWidgetItem*> selected = m_records->selectedItems();
    return selected.isEmpty() ? QString() : selected.front()->data(NameColumn, Qt::UserRole).toString();
}

void CRunRecordsDialog::OnOpen() {
    const QString path = SelectedPath();
    // The opener runs only when there is a path, and its success ends the command; what follows
    // handles its refusal.
    if (path.isEmpty() || m_opener(path)) return;
    // The folder can still be shown, for the user to open the file some other way.
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kCaption),
                    QStringLiteral("No program could open %1.").arg(QDir::toNativeSeparators(path)),
                    QMessageBox::Close, this);
    box.setTextFormat(Qt::PlainText);
    QPushButton* showFolder = box.addButton(QStringLiteral("Show Folder"), QMessageBox::AcceptRole);
    box.setDefaultButton(showFolder);
    box.exec();
    // Close or Escape leaves another button, or none, as the clicked one. The pointer is compared
    // while box, which owns the button, still exists.
    if (box.clickedButton() == showFolder) ShowFolderOf(path);
}

void CRunRecordsDialog::ShowFolderOf(const QString& path) {
    // Drops the file name: /data/runs/a.csv gives /data/runs.
    const QString folder = QFileInfo(path).absolutePath();
    if (m_opener(folder)) return;
    Warn(QStringLiteral("No program could show the folder %1.").arg(QDir::toNativeSeparators(folder)));
}

void CRunRecordsDialog::OnExport() {
    const QString source = SelectedPath();
    if (source.isEmpty()) return;
    const std::optional<QString> target = m_askExportPath(this, QFileInfo(source).fileName());
    // Cancelling leaves the status line as it was, still naming the last export that succeeded.
    if (!target) return;
    const QString error = CopyFile(source, *target);
    if (error.isEmpty()) {
        m_status->setText(QStringLiteral("Exported to %1.").arg(QDir::toNativeSeparators(*target)));
        return;
    }
    // Both texts go into one arg() call, which replaces the markers in a single pass. With chained
    // calls, a path that contains %2 would itself take the error text.
    Warn(QStringLiteral("Could not export the run record to %1:\n%2").arg(QDir::toNativeSeparators(*target), error));
}

void CRunRecordsDialog::OnExportEventsTable() {
    const QString source = SelectedPath();
    if (source.isEmpty()) return;
    // completeBaseName removes only the last extension, so run.1.csv is proposed as run.1.tsv.
    const std::optional<QString> target =
        m_askEventsTablePath(this, QFileInfo(source).completeBaseName() + QStringLiteral(".tsv"));
    if (!target) return;
    EventsTable table;
    std::string error = ReadRecordEventsTable(source.toStdString(), table);
    // An empty string means success in both steps. The table is written only after the whole read
    // succeeded, so an unreadable record never gets as far as the target.
    if (error.empty()) error = WriteEventsTable(target->toStdString(), table);
    if (!error.empty()) {
        Warn(QStringLiteral("Could not export the run record as an events table to %1:\n%2")
                 .arg(QDir::toNativeSeparators(*target), QString::fromStdString(error)));
        return;
    }
    const QString sidecar = QString::fromStdString(SidecarPathOf(target->toStdString()));
    m_status->setText(QStringLiteral("Events table written to %1, its sidecar to %2.")
                          .arg(QDir::toNativeSeparators(*target), QDir::toNativeSeparators(sidecar)));
}

void CRunRecordsDialog::OnShowFolder() {
    // Uses the dialog's own folder rather than a record's, so it works with nothing selected.
    if (m_opener(m_folder)) return;
    Warn(QStringLiteral("No program could show the folder %1.").arg(QDir::toNativeSeparators(m_folder)));
}

void CRunRecordsDialog::Warn(const QString& text) {
    // exec() returns only once the box is closed, so it can live on the stack.
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kCaption), text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);  // file names never read as markup
    box.exec();
}
