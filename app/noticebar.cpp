#include "noticebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

namespace {

// Pale yellow: a notice, told apart from the windows' own white and grey.
const QColor kNoticeColour(0xff, 0xf4, 0xc4);
constexpr int kIconSize = 16;

}  // namespace

CNoticeBar::CNoticeBar(QWidget* parent) : QFrame(parent), m_icon(new QLabel), m_text(new QLabel) {
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kNoticeColour);
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    // Nothing in the bar takes the keys from the window.
    setFocusPolicy(Qt::NoFocus);

    // The icon is looked up in the icon theme when a first notice is told,
    // before the bar shows: the start of the window need not wait for it.
    m_icon->setAlignment(Qt::AlignTop);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);  // the text exactly as told, never read as markup
    auto* close = new QToolButton;
    close->setText(QStringLiteral("Close"));
    close->setToolTip(QStringLiteral("Close this notice"));
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QToolButton::clicked, this, &CNoticeBar::Dismiss);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(m_icon);
    layout->addWidget(m_text, 1);
    layout->addWidget(close, 0, Qt::AlignTop);
    hide();
}

void CNoticeBar::Tell(const QString& text) {
    if (m_icon->pixmap().isNull()) {
        m_icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kIconSize, kIconSize));
    }
    if (!m_problems.contains(text)) m_problems << text;
    m_text->setText(m_problems.join('\n'));
    show();
}

QString CNoticeBar::Text() const {
    return m_problems.join('\n');
}

void CNoticeBar::Dismiss() {
    m_problems.clear();
    m_text->clear();
    hide();
}
