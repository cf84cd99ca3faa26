/*
 * Places the children at fixed positions given in dialog units, which `du` turns into pixels from
 * the dialog's own font, with no layout to move them later.
 */
#include "aboutdialog.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "setup/dialogunits.h"

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(kCaption));
    const CDialogUnits du(fontMetrics());

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setGeometry(du(128, 2, 39, 13));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* picture = new QLabel(this);
    const QRect pictureRect = du(13, 7, 20, 21);
    picture->setGeometry(pictureRect);
    // Rendered at the label's converted size, so the picture fills the label without scaling.
    picture->setPixmap(QIcon(QStringLiteral(":/icons/aboutpicture.svg")).pixmap(pictureRect.size()));

    auto* name = new QLabel(QString::fromUtf8(kName), this);
    name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    name->setGeometry(du(49, 8, 51, 9));

    auto* version = new QLabel(QString::fromUtf8(kVersionLine), this);
    version->setGeometry(du(44, 19, 98, 11));

    // Holds every child: the button ends at 128 + 39 = 167 of 181.
    setFixedSize(du(0, 0, 181, 51).size());
}
