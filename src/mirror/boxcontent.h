#pragma once

#include "platform/boxtext.h"
#include "platform/codepage.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class QPlainTextEdit;

// The text box's content as the file sees it: the box's text, mapped out of
// box form and encoded in the code page, kept up to date as the box changes.
class BoxContent : public QObject
{
    Q_OBJECT

public:
    BoxContent(QPlainTextEdit *box, const CodePage &codePage, QObject *parent = nullptr);

    // The bytes a save writes.
    const QByteArray &bytes() const;

    // Whether the box already shows what these bytes decode to, so that a
    // reload has nothing to do.
    bool shows(const QByteArray &fileBytes) const;

    // What to change in the box so that it shows the text of fileBytes:
    // only the part that differs from what it holds. Empty when the box
    // shows that text already.
    struct Edit
    {
        int from = 0;
        int to = 0;
        QString replacement;
        LineEnd lineEnd = LineEnd::Lf;
        QByteArray bytes;
    };
    std::optional<Edit> editToShow(const QByteArray &fileBytes);
    void apply(const Edit &edit);

    LineEnd lineEnd() const { return m_lineEnd; }
    const CodePage &codePage() const { return m_codePage; }

private:
    void boxChanged();
    void update() const;

    QPlainTextEdit *m_box;
    CodePage m_codePage;
    LineEnd m_lineEnd = LineEnd::Lf;

    // True while the box holds exactly the text of the bytes last shown.
    bool m_matchesShown = true;

    mutable bool m_stale = false;
    mutable QByteArray m_bytes;
    mutable qsizetype m_inexact = 0;
};
