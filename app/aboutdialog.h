#pragma once

#include <QDialog>

// The About box: the program's picture, its name and its version line.
class CAboutDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kCaption = "About Vantor";
    static constexpr const char* kName = "Vantor-4";
    static constexpr const char* kVersionLine = "PorductVersion  4.19.12";

    explicit CAboutDialog(QWidget* parent = nullptr);
};
