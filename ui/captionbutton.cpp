/*
 * Keeps the captions in marked form and gives QPushButton only the plain text. The marked form of
 * the caption on show is found again whenever it is needed, by stripping the known ones and
 * comparing them with text(), so a setText() changes both the Alt key and the underlined letter
 * without a further call. Painting leaves the button to the style and draws the wrapped caption on
 * top.
 */
#include "ui/captionbutton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

// The letter after the lone "&" of a marked caption, upper case, or a null
// QChar.
QChar markedLetter(const QString &marked)
{
    // Stopping one short keeps marked[i + 1] in range, so a trailing "&" marks nothing. "A && &b"
    // skips the pair and gives B.
    for (qsizetype i = 0; i + 1 < marked.size(); ++i) {
        if (marked[i] != u'&')
            continue;
        if (marked[i + 1] != u'&')
            return marked[i + 1].toUpper();
        ++i; // "&&" stands for "&"
    }
    return {};
}

} // namespace

CaptionButton::CaptionButton(const QString &markedCaption, QWidget *parent)
    : QPushButton(withoutMark(markedCaption), parent)
    , m_marked{markedCaption}
{
}

void CaptionButton::addCaptions(const QStringList &markedCaptions) { m_marked << markedCaptions; }

QString CaptionButton::withoutMark(const QString &markedCaption)
{
    QString caption;
    caption.reserve(markedCaption.size());
    for (qsizetype i = 0; i < markedCaption.size(); ++i) {
        if (markedCaption[i] == u'&') {
            if (i + 1 < markedCaption.size() && markedCaption[i + 1] == u'&') {
                caption += u'&';
                ++i;
            }
            continue;
        }
        caption += markedCaption[i];
    }
    return caption;
}

QString CaptionButton::markedText() const
{
    // The first match wins: with "&Stop" and "S&top" both known, "Stop" has the key S. An unlisted
    // "R&D" becomes "R&&D" below, in which markedLetter() finds no key.
    for (const QString &marked : m_marked) {
        if (withoutMark(marked) == text())
            return marked;
    }
    // A caption without an Alt key: every "&" of it is a character.
    return QString(text()).replace(u'&', QStringLiteral("&&"));
}

QChar CaptionButton::altKey() const { return markedLetter(markedText()); }

QList<QChar> CaptionButton::altKeys() const
{
    QList<QChar> keys;
    for (const QString &marked : m_marked) {
        if (const QChar key = markedLetter(marked); !key.isNull())
            keys.append(key);
    }
    return keys;
}

void CaptionButton::setAltKeyShown(bool shown)
{
    if (shown == m_altKeyShown)
        return;
    m_altKeyShown = shown;
    update();
}

void CaptionButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Without this the style would draw the caption too, on one line under the wrapped one.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);

    bool underline = m_altKeyShown;
#ifdef Q_OS_WIN
    // The system's own setting, and the Alt key seen by the system's style.
    underline = underline || style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this);
#endif
    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    // Either flag drops the mark and turns "&&" into "&"; only the underline differs.
    painter.drawText(area.adjusted(2, 0, -2, 0),
                     Qt::AlignCenter | Qt::TextWordWrap |
                         (underline ? Qt::TextShowMnemonic : Qt::TextHideMnemonic),
                     markedText());
}
