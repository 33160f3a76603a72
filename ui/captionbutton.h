#pragma once

#include <QPushButton>
#include <QStringList>

// A push button with an Alt key, whose caption wraps onto several lines when
// it is wider than the button, as the window's tall narrow buttons need ("How
// To Use Function Keys?").
//
// Captions are given marked as Windows marks them, "&" before the letter of
// the Alt key ("&Speak Text"; "&&" for an "&" of the caption itself).
// text() is the caption as the user reads it, without the mark, so the
// accessible name and everyone who reads the caption see it unchanged. The
// letter is underlined only while the window shows its Alt keys (ButtonKeys
// decides; on Windows also when the system always underlines them); the
// caption reads the same either way. ButtonKeys clicks the button for its
// key.
class CaptionButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CaptionButton(const QString &markedCaption, QWidget *parent = nullptr);

    // Further captions that setText() may give the button later, marked the
    // same way: a caption set without its marked form here has no Alt key.
    void addCaptions(const QStringList &markedCaptions);

    // The letter of the Alt key of the caption shown, upper case; a null
    // QChar when it has none.
    QChar altKey() const;
    // The Alt keys of every caption the button knows.
    QList<QChar> altKeys() const;

    // Whether the letter of the Alt key is underlined.
    void setAltKeyShown(bool shown);
    bool altKeyShown() const { return m_altKeyShown; }

    // The caption without its mark: "&&" becomes "&", a lone "&" goes.
    static QString withoutMark(const QString &markedCaption);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString markedText() const;

    QStringList m_marked;
    bool m_altKeyShown = false;
};
