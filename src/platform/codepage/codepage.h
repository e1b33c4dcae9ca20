#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>

// The legacy code page that files are read and written in, converted with
// glibc's iconv.
//
// Decoding never loses a byte: a byte that is invalid in the code page, or
// that would not come back as the same bytes when encoded again, becomes the
// lone low surrogate U+DC80 + (byte - 0x80) (U+DC00 + byte for a byte below
// 0x80), which no valid text produces. Encoding turns such an escape back into
// its byte, and a character the code page lacks into the code page's
// substitute, '?'.
class CodePage
{
public:
    // The character set of the locale the program was started in
    // (LC_CTYPE from the environment); the C/POSIX locale counts as UTF-8.
    static CodePage system();

    // A code page by its iconv name ("UTF-8", "GBK", "CP1252", ...). An
    // unknown name falls back to UTF-8; isValid() tells.
    explicit CodePage(const QByteArray &name);

    QByteArray name() const { return m_name; }
    bool isValid() const { return m_valid; }

    QString decode(QByteArrayView bytes) const;
    // Whether bytes cut after an LF decode, each side on its own, to the
    // text of the whole: the LF byte always stands for itself.
    bool cutsAfterNewline() const;
    QByteArray encode(QStringView text) const;

    // As encode(), and counts the characters that were written as something
    // other than themselves (escapes, substitutes, characters that decode to
    // something else).
    QByteArray encode(QStringView text, qsizetype *inexact) const;
    // How many bytes encode() gives the text, without keeping them.
    qsizetype encodedSize(QStringView text) const;

private:
    // The open iconv handles and what has been learnt about which characters
    // survive a round trip; copies share it.
    struct State;

    QByteArray m_name;
    bool m_valid = true;
    std::shared_ptr<State> m_state;
};
