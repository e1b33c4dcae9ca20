// A file's text into the box and out again: decoded in its code page, put in
// box form for a line end, held by the box's document (a short line as one
// paragraph, a long one in pieces no longer than a piece may be) and read
// back, it gives the text exactly; fuzz_codepage checks that the text gives
// the file's bytes.

#include "platform/box/boxtext.h"
#include "platform/box/linepieces.h"
#include "platform/codepage/codepage.h"

#include <QApplication>
#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr std::array codePages = {"UTF-8", "GBK", "BIG5-HKSCS", "SHIFT_JIS", "CP1252"};

std::unique_ptr<QPlainTextEdit> box;

QByteArray units(QStringView text)
{
    QByteArray out;
    for (const QChar c : text)
        out += QByteArray::number(c.unicode(), 16) + ' ';
    return out;
}

[[noreturn]] void fail(const char *what, const QByteArray &bytes, QStringView expected, QStringView got)
{
    std::fprintf(stderr, "box form: %s\n  bytes:    %s\n  expected: %s\n  got:      %s\n", what,
                 bytes.toHex(' ').constData(), units(expected).constData(), units(got).constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    box = std::make_unique<QPlainTextEdit>();
    // The fonts are loaded, and kept, on the first layout: before the
    // first input, whose leak check would count them.
    setBoxText(*box, QStringLiteral("text"));
    box->document()->documentLayout()->documentSize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const CodePage codePage{QByteArray(codePages[data[0] % codePages.size()])};
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    // The file's own line end, as a load chooses it, or any other.
    const std::array lineEnds = {countLineEnds(bytes).dominant(), LineEnd::Lf, LineEnd::CrLf, LineEnd::Cr};
    const LineEnd lineEnd = lineEnds[(data[0] >> 4) % lineEnds.size()];

    const QString text = codePage.decode(bytes);
    const QString form = toBoxForm(text, lineEnd);
    if (fromBoxForm(form, lineEnd) != text)
        fail("the text does not come back from box form", bytes, text, fromBoxForm(form, lineEnd));
    if (form.contains(pieceJoin)) {
        qsizetype start = 0;
        for (qsizetype i = 0; i <= form.size(); ++i) {
            if (i < form.size() && form[i] != pieceJoin && form[i] != paragraphBreak)
                continue;
            if (i - start > pieceLength)
                fail("a piece is longer than a piece may be", bytes, {},
                     QStringView(form).sliced(start, i - start));
            start = i + 1;
        }
    }

    setBoxText(*box, form);
    // Lines short enough for one piece are one paragraph each.
    const QList<QStringView> lines = QStringView(form).split(paragraphBreak);
    if (std::all_of(lines.cbegin(), lines.cend(), [](QStringView line) { return line.size() <= pieceLength; })
        && box->document()->blockCount() != lines.size())
        fail("the box holds short lines in more than one paragraph", bytes, {}, {});
    const QString held = boxForm(*box);
    if (held != form)
        fail("the box does not hold the box form as given", bytes, form, held);
    return 0;
}
