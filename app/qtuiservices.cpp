#include "qtuiservices.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

#include "closegate.h"
#include "modesetupdialog.h"
#include "progressdialog.h"

namespace {

QMessageBox::StandardButtons ToQtButtons(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return QMessageBox::Ok;
        case MessageButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case MessageButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MessageButtons::RetryCancel:
            return QMessageBox::Retry | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// The first button of each set is the default one, as the user expects.
QMessageBox::StandardButton DefaultButton(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::YesNo:
        case MessageButtons::YesNoCancel:
            return QMessageBox::Yes;
        case MessageButtons::RetryCancel:
            return QMessageBox::Retry;
        default:
            return QMessageBox::Ok;
    }
}

// Escape and the close box answer Cancel where there is one, No in a Yes/No
// box and Ok in an Ok box.
QMessageBox::StandardButton EscapeButton(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return QMessageBox::Ok;
        case MessageButtons::YesNo:
            return QMessageBox::No;
        default:
            return QMessageBox::Cancel;
    }
}

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::None:
            return QMessageBox::NoIcon;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

MessageAnswer FromQtAnswer(QMessageBox::StandardButton answer) {
    switch (answer) {
        case QMessageBox::Ok:
            return MessageAnswer::Ok;
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        case QMessageBox::Retry:
            return MessageAnswer::Retry;
        default:
            return MessageAnswer::Cancel;
    }
}

// One pattern list in Qt's form: blanks between patterns, and "*.*" (every
// file, with or without a dot) as "*".
QString ToQtPatterns(const QString& patterns) {
    QStringList list = patterns.split(';', Qt::SkipEmptyParts);
    for (QString& pattern : list) {
        pattern = pattern.trimmed();
        if (pattern == "*.*") pattern = "*";
    }
    return list.join(' ');
}

}  // namespace

CQtUiServices::CQtUiServices(QWidget* mainWindow) : m_mainWindow(mainWindow), m_dialogParent(mainWindow) {}

MessageAnswer CQtUiServices::MessageBox(const std::string& text, const std::string& caption,
                                        MessageButtons buttons, MessageIcon icon) {
    const CCloseGate::Nested nested(m_gate);
    QMessageBox box(ToQtIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    ToQtButtons(buttons), m_dialogParent);
    box.setTextFormat(Qt::PlainText);  // the text exactly as given, never read as markup
    box.setDefaultButton(DefaultButton(buttons));
    box.setEscapeButton(EscapeButton(buttons));
    box.exec();
    // A box ended without a button (closed by the program) answers as Escape.
    QAbstractButton* pressed = box.clickedButton() ? box.clickedButton() : box.escapeButton();
    return FromQtAnswer(box.standardButton(pressed));
}

std::optional<std::string> CQtUiServices::SaveFileDialog(const FileDialogOptions& options) {
    return FileDialog(options, true);
}

std::optional<std::string> CQtUiServices::OpenFileDialog(const FileDialogOptions& options) {
    return FileDialog(options, false);
}

std::optional<std::string> CQtUiServices::FileDialog(const FileDialogOptions& options, bool save) {
    const CCloseGate::Nested nested(m_gate);
    QFileDialog dialog(m_dialogParent);
    if (!options.title.empty()) dialog.setWindowTitle(QString::fromStdString(options.title));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save || options.createPrompt ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QString filter = ToQtFilter(options.filter);
    if (!filter.isEmpty()) dialog.setNameFilter(filter);
    // A name typed without an extension gets the default one.
    QString suffix = QString::fromStdString(options.defaultExtension);
    if (suffix.startsWith('.')) suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.overwritePrompt);
    // hideReadOnly has nothing to hide: Qt's dialogs have no read-only check box.
    if (!options.initialName.empty()) dialog.selectFile(QString::fromStdString(options.initialName));
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) return {};
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return {};
        const QString file = files.front();
        if (save || !options.createPrompt || QFileInfo::exists(file)) return file.toStdString();
        // A name that does not exist: create it, or choose again.
        const QString question = file + QStringLiteral("\nThis file does not exist.\nCreate the file?");
        if (QMessageBox::question(&dialog, dialog.windowTitle(), question) == QMessageBox::Yes) {
            return file.toStdString();
        }
    }
}

std::optional<ModeSetupChoice> CQtUiServices::ModeSetupDialog(int mode, bool defaultTime) {
    const CCloseGate::Nested nested(m_gate);
    CModeSetupDialog dialog(mode, defaultTime, m_dialogParent);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.Choice();
}

void CQtUiServices::RunWithProgress(const std::string& caption, int total,
                                    const std::function<void(const ProgressReport&)>& task) {
    const CCloseGate::Nested nested(m_gate);
    CProgressDialog dialog(QString::fromStdString(caption), total, m_dialogParent);
    dialog.Run(task);
}

void CQtUiServices::Beep() {
    QApplication::beep();
}

void CQtUiServices::RepaintMainWindow() {
    // A repaint, not a hide and show: hiding the window would take the keys
    // from the field the user is in and undo a size the user chose.
    if (m_mainWindow) m_mainWindow->update();
}

QString CQtUiServices::ToQtFilter(const std::string& filter) {
    // Description and pattern fields alternate; an empty field ends the list.
    const QStringList fields = QString::fromStdString(filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < fields.size() && !fields[i].isEmpty(); i += 2) {
        const QString patterns = ToQtPatterns(fields[i + 1]);
        if (patterns.isEmpty()) continue;
        QString description = fields[i].trimmed();
        // Qt filters by the list in the last parentheses, so a description
        // that shows its patterns there gets them in Qt's form.
        const qsizetype open = description.lastIndexOf('(');
        if (description.endsWith(')') && open >= 0) {
            filters << description.left(open) + '(' + patterns + ')';
        } else {
            filters << description + " (" + patterns + ')';
        }
    }
    return filters.join(";;");
}
