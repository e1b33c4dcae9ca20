#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QTextDocument;

// The box's document positions and the offsets of the text as the file holds
// its lines (ContentBox::plainText()): where a long line is held in pieces
// (linepieces.h), the break between two pieces, the join, is a position that
// no offset has, so that an offset counts the file's line's characters.
//
// While `following` says so, it follows each change of the document and
// tells what the change does to the offsets as textChanged(): the cost of a
// change is that of the paragraphs it touches and of the joins after it,
// never a pass over the whole document. Otherwise a change costs nothing,
// and the document is read again when next asked.
class LineOffsets : public QObject
{
    Q_OBJECT

public:
    LineOffsets(QTextDocument *document, std::function<bool()> following);

    QTextDocument *document() const { return m_document; }

    // The offset of a position; both sides of a join have the same one.
    int offset(int position) const;

    // Where a text that starts at the offset begins: after any joins there,
    // at the character that has the offset.
    int startPosition(int offset) const;
    // Where a text that ends at the offset ends: before any joins there.
    int endPosition(int offset) const;

    // How many offsets the whole text has.
    int characterCount() const;

    // The text between two positions with each line break as '\n' and the
    // joins left out.
    QString text(int from, int to) const;

signals:
    // The text from `offset` on, `removed` characters long, became
    // `inserted`.
    void textChanged(int offset, int removed, const QString &inserted);

private:
    void rebuild() const;
    const std::vector<int> &continuing() const;
    void followChange(int from, int removed, int added);
    // Joins before the position, and between two positions.
    int joinsBefore(int position) const;
    int joinsBetween(int from, int to) const;
    int positionOf(int offset, bool afterJoins) const;

    QPointer<QTextDocument> m_document;
    std::function<bool()> m_following;
    // The position of each paragraph that goes on with the line before it,
    // ascending: the join is the break just before it.
    mutable std::vector<int> m_continuing;
    // The document's length when last read, to check a change against.
    mutable int m_length = 0;
    mutable bool m_read = false;
};
