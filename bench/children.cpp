#include "children.h"

#include "files.h"
#include "floors.h"
#include "measure.h"
#include "report.h"
#include "subjects.h"
#include "texts.h"

#include "platform/box/inputhold.h"
#include "platform/codepage/codepage.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

namespace bench {

QString appendedStep(int step)
{
    QString lines;
    for (int i = 0; i < BoxUse::linesPerStep; ++i)
        lines += QString::fromUtf8(loggedLine(step * BoxUse::linesPerStep + i));
    return lines;
}

namespace {

void typeKeys(QPlainTextEdit *box, int keys)
{
    for (int i = 0; i < keys; ++i) {
        typeCharacter(box);
        settle();
    }
}

// The keys of BoxUse, typed with the caret at the end and then at the start
// of the lines from the middle one on, a key a line: 17 keys on one line of
// the 100 MB text cost a bare box about 400 MiB more (the size of a layout
// for every block), which says nothing about the text the program keeps.
void typeAtEndAndMiddle(QWidget *window, QPlainTextEdit *box, int middleLine)
{
    activate(window, box);
    box->moveCursor(QTextCursor::End);
    typeKeys(box, BoxUse::keysAtEnd);
    for (int i = 0; i < BoxUse::keysInMiddle; ++i) {
        box->setTextCursor(QTextCursor(box->document()->findBlockByNumber(middleLine + i)));
        typeKeys(box, 1);
    }
}

// A logger's lines in the file's code page, through a descriptor of its own
// opened O_APPEND, each step taken by a tick as the window's timer would.
void appendWithTicks(Subject &subject, const QString &file, const QByteArray &codePage)
{
    const int fd = ::open(native(file).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("the memory child cannot open %1").arg(file));
    const CodePage page(codePage);
    for (int step = 0; step < BoxUse::appendSteps; ++step) {
        for (int i = 0; i < BoxUse::linesPerStep; ++i) {
            const int line = step * BoxUse::linesPerStep + i;
            writeAll(fd, page.encode(QString::fromUtf8(loggedLine(line))), file);
        }
        subject.tick();
        settle();
    }
    ::close(fd);
}

// The same lines at the end of the bare box, one edit a step, each an undo
// step of its own as a reload's is.
void appendToBox(QPlainTextEdit *box)
{
    for (int step = 0; step < BoxUse::appendSteps; ++step) {
        QTextCursor end(box->document());
        end.movePosition(QTextCursor::End);
        end.insertText(appendedStep(step));
        settle();
    }
}

} // namespace

int rssChild(const QString &kind, const QString &file, const QByteArray &codePage, qint64 size,
             int middleLine)
{
    const Shape shape = windowShape();
    std::unique_ptr<Subject> subject;
    std::unique_ptr<BareBox> bare;
    if (kind == u"form")
        subject = std::make_unique<FormMainSubject>(file);
    else if (kind == u"wired")
        subject = std::make_unique<WiredSubject>(file, codePage, shape);
    else
        bare = std::make_unique<BareBox>(shape);
    settleFor(100);
    if (subject) {
        subject->tick();
    } else {
        const QString text = ordinaryText(size, codePage == "UTF-8", textSeed(0));
        bare->box->setPlainText(text);
    }
    const qint64 loaded = residentKiB();
    settleFor(500);
    const qint64 afterEvents = residentKiB();
    QWidget *window = subject ? subject->window() : &bare->window;
    QPlainTextEdit *box = subject ? subject->box() : bare->box;
    if (middleLine < 0) {
        std::printf("%lld %lld %d\n", loaded, afterEvents, box->document()->characterCount());
        return 0;
    }

    typeAtEndAndMiddle(window, box, middleLine);
    if (subject) {
        subject->settleWrites();
        appendWithTicks(*subject, file, codePage);
        subject->settleWrites();
        subject->tick();
    } else
        appendToBox(box);
    settleFor(500);
    const qint64 used = residentKiB();
    // Looked at only now: the whole text, once more, would weigh on the
    // figures above.
    bool agrees = true;
    if (subject) {
        QFile f(file);
        agrees = f.open(QIODevice::ReadOnly)
                && subject->box()->plainText() == CodePage(codePage).decode(f.readAll())
                && subject->loadedLength() == f.size();
    }
    std::printf("%lld %lld %lld %d %d\n", loaded, afterEvents, used, box->document()->characterCount(),
                agrees ? 1 : 0);
    return 0;
}

int bigFileChild(const QString &kind, const QString &file, qint64 size)
{
    const Shape shape = windowShape();
    std::unique_ptr<FormMainSubject> subject;
    std::unique_ptr<BareBox> bare;
    QString text;
    if (kind == u"form") {
        subject = std::make_unique<FormMainSubject>(file);
    } else {
        bare = std::make_unique<BareBox>(shape);
        text = ordinaryText(size, true, textSeed(0));
    }
    QWidget *window = subject ? subject->window() : &bare->window;
    QPlainTextEdit *box = subject ? subject->box() : bare->box;
    settleFor(100);

    // The load starts from a pass of the event loop, as a tick does, and is
    // over when the box takes input again.
    LoopProbe probe;
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 load = 0;
    bool started = false;
    probe.onPass = [&] {
        if (!started) {
            started = true;
            clock.start();
            if (subject)
                subject->startTick();
            else
                bare->box->setPlainText(std::exchange(text, QString()));
            load = clock.nsecsElapsed();
            // A load done within the tick is seen at the next pass, which
            // also times the gap it made.
            return;
        }
        if (!InputHold::holds(*box)) {
            load = clock.nsecsElapsed();
            loop.quit();
        }
    };
    probe.start();
    loop.exec();
    probe.stop();
    settleFor(300);

    activate(window, box);
    box->moveCursor(QTextCursor::End);
    settle();
    // The file is touched before each key, its times changed and not its
    // bytes, so that each save reads the whole file, as after another
    // program's write: what the first key takes beyond a later one is then
    // what the load left for it. Keys into the untouched file follow, for
    // the notes.
    const QByteArray nativeFile = QFile::encodeName(file);
    auto touch = [&] {
        if (subject && ::utimensat(AT_FDCWD, nativeFile.constData(), nullptr, 0) != 0)
            fail(QStringLiteral("cannot touch %1").arg(file));
    };
    touch();
    // A key and its write, which goes on away from the window.
    const auto typeKey = [&] {
        typeCharacter(box);
        if (subject)
            subject->settleWrites();
    };
    const qint64 first = timed(typeKey);
    auto typeKeys = [&](bool touched) {
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            settle();
            if (touched)
                touch();
            times.push_back(double(timed(typeKey)));
        }
        return times;
    };
    const std::vector<double> later = typeKeys(true);
    const std::vector<double> untouched = typeKeys(false);
    settleFor(500);
    std::printf("%lld %lld %lld %.0f %lld %d %.0f\n", load, probe.longestGapNs(), first, median(later),
                residentKiB(), box->document()->characterCount(), median(untouched));
    return 0;
}

int writeTexts(const QString &dir)
{
    for (const qint64 size : {KiB, MiB, 10 * MiB}) {
        for (const QByteArray &cp : {QByteArray("UTF-8"), QByteArray("GBK")}) {
            const QString file =
                    QStringLiteral("%1/text-%2-%3.txt").arg(dir).arg(size).arg(QString::fromLatin1(cp));
            writeFile(file, encodedText(size, cp, textSeed(0)).bytes);
            std::printf("%s\n", qPrintable(file));
        }
    }
    return 0;
}

int writeText(qint64 size, const QString &file)
{
    writeFile(file, ordinaryText(size, true, textSeed(0)).toUtf8());
    return 0;
}

int idleChild(const QString &file, int ticks)
{
    FormMainSubject subject(file);
    settle();
    subject.tick();
    settle();
    if (subject.loadedLength() == 0)
        fail(QStringLiteral("the idle child loaded nothing"));
    for (int i = 0; i < ticks; ++i)
        subject.tick();
    return 0;
}

int appendChild(const QString &file, int intervalMs, int limitS)
{
    const int fd = ::open(native(file).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("the logger cannot open %1").arg(file));
    QElapsedTimer clock;
    clock.start();
    qint64 due = 0;
    int lines = 0;
    bool open = true;
    while (open && clock.elapsed() < qint64(limitS) * 1000) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&in, 1, int(std::max<qint64>(0, due - clock.elapsed())));
        if (ready > 0) {
            char c;
            const ssize_t got = ::read(STDIN_FILENO, &c, 1);
            open = got > 0 || (got < 0 && errno == EINTR);
            continue;
        }
        if (ready < 0 && errno != EINTR)
            break;
        if (clock.elapsed() >= due) {
            writeAll(fd, loggedLine(lines++), file);
            // A steady beat: a late line does not push the later ones back.
            due += intervalMs;
        }
    }
    ::close(fd);
    std::printf("%d\n", lines);
    return 0;
}

} // namespace bench
