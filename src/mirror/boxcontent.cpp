#include "mirror/boxcontent.h"

#include <QPlainTextEdit>

#include <algorithm>

BoxContent::BoxContent(QPlainTextEdit *box, const CodePage &codePage, QObject *parent)
    : QObject(parent), m_box(box), m_codePage(codePage)
{
    connect(box, &QPlainTextEdit::textChanged, this, &BoxContent::boxChanged);
    m_stale = true;
}

const QByteArray &BoxContent::bytes() const
{
    update();
    return m_bytes;
}

bool BoxContent::shows(const QByteArray &fileBytes) const
{
    update();
    if (fileBytes != m_bytes)
        return false;
    // Same bytes: the box shows them if it has not been edited since they
    // were shown, or if every character of its text comes back as itself.
    return m_matchesShown || m_inexact == 0;
}

std::optional<BoxContent::Edit> BoxContent::editToShow(const QByteArray &fileBytes)
{
    if (shows(fileBytes))
        return std::nullopt;

    const QString text = m_codePage.decode(fileBytes);
    const LineEnd lineEnd = dominantLineEnd(text);
    const QString wanted = toBoxForm(text, lineEnd);
    const QString current = boxForm(*m_box);

    const qsizetype shorter = std::min(wanted.size(), current.size());
    qsizetype prefix = std::mismatch(wanted.begin(), wanted.begin() + shorter, current.begin()).first
            - wanted.begin();
    qsizetype suffix = 0;
    while (suffix < shorter - prefix
           && wanted[wanted.size() - 1 - suffix] == current[current.size() - 1 - suffix]) {
        ++suffix;
    }
    // Never split a surrogate pair between the kept and the replaced part.
    if (prefix > 0 && wanted[prefix - 1].isHighSurrogate())
        --prefix;
    if (suffix > 0 && wanted[wanted.size() - suffix].isLowSurrogate())
        --suffix;

    Edit edit{int(prefix), int(current.size() - suffix),
              wanted.mid(prefix, wanted.size() - suffix - prefix), lineEnd, fileBytes};
    if (edit.from == edit.to && edit.replacement.isEmpty()) {
        // The box shows this text already; only what we know of it is new.
        apply(edit);
        return std::nullopt;
    }
    return edit;
}

void BoxContent::apply(const Edit &edit)
{
    if (edit.from != edit.to || !edit.replacement.isEmpty())
        replaceInBox(*m_box, edit.from, edit.to, edit.replacement);
    m_lineEnd = edit.lineEnd;
    m_bytes = edit.bytes;
    m_stale = false;
    m_matchesShown = true;
}

void BoxContent::boxChanged()
{
    m_stale = true;
    m_matchesShown = false;
}

void BoxContent::update() const
{
    if (!m_stale)
        return;
    m_bytes = m_codePage.encode(fromBoxForm(boxForm(*m_box), m_lineEnd), &m_inexact);
    m_stale = false;
}
