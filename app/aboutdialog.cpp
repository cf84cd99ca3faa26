#include "aboutdialog.h"

#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {

// Dialog units: a quarter of the average character width across, an eighth
// of the character height down.
struct DialogUnits {
    explicit DialogUnits(const QFontMetrics& metrics)
        : x(metrics.averageCharWidth() / 4.0), y(metrics.height() / 8.0) {}
    QRect operator()(int left, int top, int width, int height) const {
        return QRect(int(left * x), int(top * y), int(width * x), int(height * y));
    }
    double x;
    double y;
};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(kCaption));
    const DialogUnits du(fontMetrics());

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setGeometry(du(128, 2, 39, 13));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* picture = new QLabel(this);
    const QRect pictureRect = du(13, 7, 20, 21);
    picture->setGeometry(pictureRect);
    picture->setPixmap(QIcon(QStringLiteral(":/icons/aboutpicture.svg")).pixmap(pictureRect.size()));

    auto* name = new QLabel(QString::fromUtf8(kName), this);
    name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    name->setGeometry(du(49, 8, 51, 9));

    auto* version = new QLabel(QString::fromUtf8(kVersionLine), this);
    version->setGeometry(du(44, 19, 98, 11));

    setFixedSize(du(0, 0, 181, 51).size());
}
