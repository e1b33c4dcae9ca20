#include "children.h"

#include "files.h"
#include "floors.h"
#include "measure.h"
#include "report.h"
#include "subjects.h"
#include "texts.h"

#include <QTextDocument>

#include <cstdio>
#include <memory>

namespace bench {

int rssChild(const QString &kind, const QString &file, const QByteArray &codePage, qint64 size)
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
    QPlainTextEdit *box = subject ? subject->box() : bare->box;
    std::printf("%lld %lld %d\n", loaded, afterEvents, box->document()->characterCount());
    return 0;
}

int writeTexts(const QString &dir)
{
    for (const qint64 size : {KiB, MiB, 10 * MiB}) {
        for (const QByteArray &cp : {QByteArray("UTF-8"), QByteArray("GBK")}) {
            const QString file = QStringLiteral("%1/text-%2-%3.txt").arg(dir).arg(size).arg(QString::fromLatin1(cp));
            writeFile(file, encodedText(size, cp, textSeed(0)).bytes);
            std::printf("%s\n", qPrintable(file));
        }
    }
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

} // namespace bench
