#pragma once

#include "speech/speakrun.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The window's working storage that the user never sees, under the object
// names of the controls it stands for. Both are plain data: nothing of them
// is ever laid out or painted, whatever their size.

// Text2: what Format Text made of the raw speech when it last ran.
class HiddenTextBox : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    using QObject::QObject;

    const QString &text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }

private:
    QString m_text;
};

// List1: the lines the most recent speak run sent or meant to send. It keeps the formatted speech they
// were cut from and their number, which costs nothing beyond the text Text2
// already shares; the lines themselves are cut out only when asked for.
class HiddenLineList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qsizetype count READ count)
    Q_PROPERTY(QStringList lines READ lines)
public:
    using QObject::QObject;

    void setLines(const QString &formatted, qsizetype count)
    {
        m_formatted = formatted;
        m_count = count;
    }
    qsizetype count() const { return m_count; }
    QStringList lines() const { return speech::SpeechParts(m_formatted).mid(0, m_count); }

private:
    QString m_formatted;
    qsizetype m_count = 0;
};
