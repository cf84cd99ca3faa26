#pragma once

#include <QString>
#include <ctime>
#include <string>

#include "export/experimentpage.h"

class CCloseGate;
class CExperimentDocument;
class QPagedPaintDevice;
class QWidget;
class UiServices;

// The experiment out of the program: Experiment > Export... writes its page
// (PDF, PNG, SVG) or its plan as an events table (TSV with its JSON
// sidecar), as the chosen file's extension says; Experiment > Print... puts
// the page on paper.

// What the page says of the experiment titled title, made at when.
ExperimentPageInfo PageInfo(const CExperimentDocument& doc, const QString& title, std::time_t when);

// Writes the experiment to path in the format its extension names; "" on
// success, else why not. An extension of no format is refused.
std::string ExportExperiment(const CExperimentDocument& doc, const ExperimentPageInfo& info,
                             const std::string& path);

// Export...: asks where, with the save dialog proposing title.pdf, and
// writes it; a failure is said in a message box. What was written, said
// the way the status bar says it; empty when nothing was.
QString OnExport(const CExperimentDocument& doc, UiServices& ui, const QString& title);

// The page on a printer (or any paged device), on its printable area; false
// when the device could not be started.
bool PrintExperiment(QPagedPaintDevice& device, const CExperimentDocument& doc,
                     const ExperimentPageInfo& info);

// Print...: the print dialog (a close asked for meanwhile waits at gate),
// then the page; a failure is said in a message box. What became of the
// page, said the way the status bar says it: sent to the printer (or to a
// file), cancelled, or not printed.
QString OnPrint(const CExperimentDocument& doc, UiServices& ui, const QString& title, CCloseGate& gate,
                QWidget* parent);
