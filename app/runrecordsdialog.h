#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTreeWidget;

// The Run Records dialog: the record files of the on-line runs in their
// folder, newest first, to open with the desktop's program for CSV files
// (or, when there is none, to show in their folder) or to export (copy)
// elsewhere, as ".csv" unless another extension is given, or to export as
// an events table (".tsv" and its ".json" sidecar beside it).
class CRunRecordsDialog : public QDialog {
    Q_OBJECT

public:
    // Hands a file or folder to the desktop; false when nothing could open it.
    using Opener = std::function<bool(const QString& path)>;
    // Asks where to export the record proposed as name; nothing when cancelled.
    // A path that exists has already been agreed to be replaced.
    using ExportPathAsker = std::function<std::optional<QString>(QWidget* parent, const QString& name)>;

    // The columns of the list.
    enum Column { NameColumn, SizeColumn, ModifiedColumn };

    // opener, askExportPath and askEventsTablePath empty: the desktop's
    // handler and the save dialogs.
    explicit CRunRecordsDialog(const QString& folder, QWidget* parent = nullptr, Opener opener = {},
                               ExportPathAsker askExportPath = {}, ExportPathAsker askEventsTablePath = {});

    // The full path of the selected record, or an empty string.
    QString SelectedPath() const;

    // The buttons' commands.
    void OnOpen();
    void OnExport();
    void OnExportEventsTable();
    void OnShowFolder();

private:
    // Lists the folder's records again.
    void Fill();
    void UpdateButtons();
    // A modal warning over the dialog.
    void Warn(const QString& text);
    // Shows the folder that holds path, or says that nothing could.
    void ShowFolderOf(const QString& path);

    QString m_folder;
    Opener m_opener;
    ExportPathAsker m_askExportPath;
    ExportPathAsker m_askEventsTablePath;
    QTreeWidget* m_records;
    QLabel* m_empty;
    QLabel* m_status;  // where the last export went
    QPushButton* m_open;
    QPushButton* m_export;
    QPushButton* m_exportEventsTable;
    QPushButton* m_showFolder;
};
