// What a screen reader costs with a big file: the content box's accessible
// text follows every change of the document and maps each offset through the
// joins of long lines (platform/lineoffsets.h). A keystroke while a screen
// reader listens, against one with no one listening; the same keystroke with
// the reads a screen reader makes after it; and those reads alone with the
// caret in the middle of the text.

#include "bench.h"

#include "files.h"
#include "measure.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QTextCursor>

#include <array>
#include <memory>

namespace bench {

namespace {

constexpr std::array<LineShape, 3> shapes{LineShape::Ordinary, LineShape::OneLine, LineShape::Lines100K};

// A screen reader's bridge, as far as the box's interface can tell: a
// handler that hears the change notices.
void listener(QAccessibleEvent *) { }

// What a screen reader asks after a key: where the caret is, and the
// character, word and line there, and how long the text is.
void readAtCaret(QAccessibleTextInterface &text)
{
    const int caret = text.cursorPosition();
    int start = 0;
    int end = 0;
    for (const auto boundary :
         {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::LineBoundary})
        text.textAtOffset(std::max(caret - 1, 0), boundary, &start, &end);
    text.characterCount();
}

} // namespace

int Bench::runAccessibleText()
{
    QElapsedTimer total;
    total.start();
    m_shape = windowShape();
    const qint64 size = m_options.quick ? 10 * MiB : 100 * MiB;
    const int reps = m_options.quick ? 11 : 21;
    const Scenario sc{size, "UTF-8", Wiring::Wired, reps};
    std::array<std::vector<double>, shapes.size()> unheardKeys, heardKeys, readKeys, middleReads, firstRead;

    // No one listening first: once a handler is installed, every box made
    // after it follows its document.
    for (const bool heard : {false, true}) {
        if (heard)
            QAccessible::installUpdateHandler(listener);
        for (size_t k = 0; k < shapes.size(); ++k) {
            progress(QStringLiteral("accessible text, %1, %2, %3")
                             .arg(sizeLabel(size), lineShapeLabel(shapes[k]),
                                  heard ? QStringLiteral("heard") : QStringLiteral("unheard")));
            const QString path = m_dir.filePath(QStringLiteral("accessible-%1.txt").arg(k));
            const Encoded text = shapedText(size, sc.codePage, textSeed(0), shapes[k]);
            writeFile(path, text.bytes);
            WiredSubject subject(path, sc.codePage, m_shape);
            settle();
            subject.tick();
            settle();
            if (subject.box()->plainText() != text.text)
                fail(QStringLiteral("the program did not load %1").arg(path));
            QAccessibleTextInterface *accessible =
                    QAccessible::queryAccessibleInterface(subject.box())->textInterface();
            if (!accessible)
                fail(QStringLiteral("the content box has no accessible text"));
            subject.box()->moveCursor(QTextCursor::End);
            activate(subject.window(), subject.box());
            if (heard)
                firstRead[k].push_back(timed([&] { accessible->characterCount(); }));
            for (int i = 0; i < reps; ++i) {
                settle();
                (heard ? heardKeys : unheardKeys)[k].push_back(timed([&] { subject.type(); }));
                if (!heard)
                    continue;
                settle();
                readKeys[k].push_back(timed([&] {
                    subject.type();
                    readAtCaret(*accessible);
                }));
            }
            if (heard) {
                accessible->setCursorPosition(accessible->characterCount() / 2);
                for (int i = 0; i < reps; ++i)
                    middleReads[k].push_back(timed([&] { readAtCaret(*accessible); }));
                if (accessible->text(0, accessible->characterCount()) != subject.box()->plainText())
                    fail(QStringLiteral("the accessible text is not the box's"));
            }
            settle();
        }
    }
    QAccessible::installUpdateHandler(nullptr);

    std::vector<Row> rows;
    const auto add = [&](const QString &name, Target target, std::vector<double> fig,
                         std::vector<double> floor, const QString &notes) {
        const Figure figure{name, Stage::Scenario, [target](const Scenario &) { return target; }, {}};
        rows.push_back(
                figureRow(figure, sc, Samples{std::move(fig), std::move(floor), Unit::Time, {}, notes}));
    };
    for (size_t k = 0; k < shapes.size(); ++k) {
        const QString shape = lineShapeLabel(shapes[k]);
        add(QStringLiteral("Keystroke while a screen reader listens, %1").arg(shape), Target::ratio(1.5),
            heardKeys[k], unheardKeys[k],
            QStringLiteral("floor: the keystroke with no one listening, in another window loaded the same"));
        add(QStringLiteral("Keystroke with a screen reader's reads, %1").arg(shape), Target::ratio(1.5),
            readKeys[k], heardKeys[k],
            QStringLiteral("floor: the keystroke alone, in turns with it; reads: caret, its character, "
                           "word and line, the length"));
        add(QStringLiteral("A screen reader's reads at the middle, %1").arg(shape), Target::report(),
            middleReads[k], {}, QString());
        add(QStringLiteral("First read of the offsets, %1").arg(shape), Target::report(), firstRead[k], {},
            QStringLiteral("once, when a screen reader first asks"));
    }
    printReport({QStringLiteral("accessible text %1 keys").arg(reps), QStringLiteral("not measured"),
                 total.nsecsElapsed() / 1e9},
                rows, m_options.format);
    return 0;
}

} // namespace bench
