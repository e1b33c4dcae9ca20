#include "fixtures.h"
#include "mirrorharness.h"
#include "platform/box/linepieces.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

// What the user types, pastes or copies in the content box, seen from the
// file: real key events, the application's real clipboard, the mirror wired
// as the window wires it.
class tst_ContentBox : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void entryWritesTheCharacterEntered_data();
    void entryWritesTheCharacterEntered();
    void copyGivesTheFilesText_data();
    void copyGivesTheFilesText();
    void copyPastedBackKeepsTheBytes();
    void keysAtAJoinActAsInsideTheLine_data();
    void keysAtAJoinActAsInsideTheLine();
    void wordKeysAtAJoinActAsInABareLine_data();
    void wordKeysAtAJoinActAsInABareLine();
    void copyAcrossAJoinGivesTheLine();
    void editsOverASelectionAcrossJoins_data();
    void editsOverASelectionAcrossJoins();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// One way of entering text, at the end of the box.
struct Entry
{
    enum Kind { Type, Key, InputMethod, Paste, PasteEmptyClipboard, PasteNoText, ContextMenu };
    Kind kind = Type;
    QString text;
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

Entry typed(const QString &text)
{
    return {Entry::Type, text};
}
Entry key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return {Entry::Key, QString(), key, modifiers};
}
Entry pasted(const QString &text, Qt::Key key = Qt::Key_V,
             Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
{
    return {Entry::Paste, text, key, modifiers};
}

void enter(QPlainTextEdit &box, const Entry &entry)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    switch (entry.kind) {
    case Entry::Type:
        // As an X server sends a keysym of its own for any character.
        for (const QChar c : entry.text)
            QTest::sendKeyEvent(QTest::Click, &box, Qt::Key_unknown, QString(c), Qt::NoModifier);
        return;
    case Entry::Key:
        QTest::keyClick(&box, entry.key, entry.modifiers);
        return;
    case Entry::InputMethod: {
        QInputMethodEvent event;
        event.setCommitString(entry.text);
        QCoreApplication::sendEvent(&box, &event);
        return;
    }
    case Entry::ContextMenu: {
        // The context menu's action of that name.
        const std::unique_ptr<QMenu> menu(qobject_cast<ContentBox *>(&box)->createContextMenu({}));
        const QList<QAction *> actions = menu->actions();
        for (QAction *action : actions) {
            if (action->objectName() == entry.text)
                action->trigger();
        }
        return;
    }
    case Entry::Paste:
        clipboard->setText(entry.text);
        break;
    case Entry::PasteEmptyClipboard:
        clipboard->clear();
        break;
    case Entry::PasteNoText: {
        auto *mime = new QMimeData;
        mime->setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n", 8));
        clipboard->setMimeData(mime);
        break;
    }
    }
    QTest::keyClick(&box, entry.key == Qt::Key_unknown ? Qt::Key_V : entry.key,
                    entry.key == Qt::Key_unknown ? Qt::ControlModifier : entry.modifiers);
}

// One line of words, long enough that the box holds it in pieces.
QByteArray longLine()
{
    return QByteArray("the quick brown fox jumps over the lazy dog ").repeated(300);
}

// The caret's place in the box's text as the user reads it, one line per
// line.
int caretInLine(const ContentBox &box)
{
    const int position = box.textCursor().position();
    int joins = 0;
    for (QTextBlock block = box.document()->begin().next(); block.isValid() && block.position() <= position;
         block = block.next())
        joins += continuesLine(block);
    return position - joins;
}

// Where the first join of the box is: the end of the piece before it and
// the start of the piece after it, and its offset in the file's text.
struct Join
{
    int before = 0;
    int after = 0;
    int offset = 0;
};
Join firstJoin(const ContentBox &box)
{
    QTextBlock after = box.document()->begin().next();
    while (after.isValid() && !continuesLine(after))
        after = after.next();
    return {after.position() - 1, after.position(), after.position() - 1};
}

// Puts the caret at the first join, on one side of it or the other.
Join caretAtFirstJoin(ContentBox &box, bool fromBefore)
{
    const Join join = firstJoin(box);
    QTextCursor caret(box.document());
    caret.setPosition(fromBefore ? join.before : join.after);
    box.setTextCursor(caret);
    return join;
}

// A place in the box's text of three lines, the second a long one: the
// start or end of the text or of the long line, or either side of one of
// its joins; `characters` further on, within the same piece or line.
struct Place
{
    enum Anchor { TextStart, LineStart, JoinBefore, JoinAfter, LineEnd, TextEnd };
    Anchor anchor = TextStart;
    int join = 0;
    int characters = 0;
};

// A place as a position in the box and an offset in the file's text.
struct Placed
{
    int position = 0;
    int offset = 0;
};
Placed placed(const ContentBox &box, const Place &place)
{
    const QTextDocument &document = *box.document();
    const QTextBlock line = document.begin().next();
    QTextBlock piece = line;
    int joins = 0;
    if (place.anchor == Place::JoinBefore || place.anchor == Place::JoinAfter) {
        for (; joins <= place.join; ++joins)
            piece = piece.next();
    }
    QTextBlock lineEnd = line;
    while (continuesLine(lineEnd.next()))
        lineEnd = lineEnd.next();
    int position = 0;
    switch (place.anchor) {
    case Place::TextStart:
        break;
    case Place::LineStart:
        position = line.position();
        break;
    case Place::JoinBefore:
        position = piece.position() - 1;
        --joins;
        break;
    case Place::JoinAfter:
        position = piece.position();
        break;
    case Place::LineEnd:
        position = lineEnd.position() + lineEnd.length() - 1;
        break;
    case Place::TextEnd:
        position = document.characterCount() - 1;
        break;
    }
    position += place.characters;
    const int allJoins = lineEnd.blockNumber() - line.blockNumber();
    if (place.anchor == Place::LineEnd || place.anchor == Place::TextEnd)
        joins = allJoins;
    return {position, position - joins};
}

} // namespace

Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(Place)

void tst_ContentBox::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_ContentBox::entryWritesTheCharacterEntered_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QByteArray>("written");

    const QString loneSurrogates = QString(QChar(0xDC01)) + QChar(0xDC80) + QChar(0xD800);
    struct Case
    {
        const char *name;
        QByteArray file;
        Entry entry;
        QByteArray utf8;
        QByteArray gbk;
    };
    const Case cases[] = {
            // The symbols the box shows for a stray CR or LF, entered by the user.
            {"typed U+240D", "a\nb", typed(QStringLiteral("\u240D")), "a\nb\xE2\x90\x8D", "a\nb?"},
            {"typed U+240A", "a\nb", typed(QStringLiteral("\u240A")), "a\nb\xE2\x90\x8A", "a\nb?"},
            {"input method U+240D",
             "a\nb",
             {Entry::InputMethod, QStringLiteral("x\u240D")},
             "a\nbx\xE2\x90\x8D",
             "a\nbx?"},
            {"input method lines into a CRLF file",
             "a\r\nb",
             {Entry::InputMethod, QStringLiteral("x\ny")},
             "a\r\nbx\r\ny",
             "a\r\nbx\r\ny"},
            {"pasted x U+240D y U+240A z", "a\nb", pasted(QStringLiteral("x\u240Dy\u240Az")),
             "a\nbx\xE2\x90\x8Dy\xE2\x90\x8Az", "a\nbx?y?z"},
            // Every Enter is the file's own line end.
            {"Enter in an LF file", "a\nb", key(Qt::Key_Return), "a\nb\n", "a\nb\n"},
            {"Enter in a CRLF file", "a\r\nb", key(Qt::Key_Return), "a\r\nb\r\n", "a\r\nb\r\n"},
            {"Shift+Enter in an LF file", "a\nb", key(Qt::Key_Return, Qt::ShiftModifier), "a\nb\n", "a\nb\n"},
            {"Shift+Enter in a CRLF file", "a\r\nb", key(Qt::Key_Return, Qt::ShiftModifier), "a\r\nb\r\n",
             "a\r\nb\r\n"},
            {"Ctrl+Enter", "a\nb", key(Qt::Key_Return, Qt::ControlModifier), "a\nb\n", "a\nb\n"},
            {"keypad Shift+Enter", "a\r\nb", key(Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier),
             "a\r\nb\r\n", "a\r\nb\r\n"},
            // Separators and spaces the box would otherwise change.
            {"pasted U+2029", "a\nb", pasted(QStringLiteral("x\u2029y")), "a\nbx\xE2\x80\xA9y", "a\nbx?y"},
            {"pasted U+2028", "a\nb", pasted(QStringLiteral("x\u2028y")), "a\nbx\xE2\x80\xA8y", "a\nbx?y"},
            {"pasted no-break space", "a\nb", pasted(QStringLiteral("x\u00A0y")), "a\nbx\xC2\xA0y",
             "a\nbx?y"},
            {"pasted byte-order mark", "a\nb", pasted(QStringLiteral("\uFEFFx")), "a\nb\xEF\xBB\xBFx",
             "a\nb?x"},
            {"pasted frame markers", "a\nb", pasted(QStringLiteral("\uFDD0x\uFDD1")),
             "a\nb\xEF\xB7\x90x\xEF\xB7\x91", "a\nb?x?"},
            // Lone surrogates stand for bytes and escaped characters in the box.
            {"pasted lone surrogates", "a\nb", pasted(loneSurrogates), "a\nb???", "a\nb???"},
            {"Shift+Insert paste", "a\nb",
             pasted(QStringLiteral("\u4F60"), Qt::Key_Insert, Qt::ShiftModifier), "a\nb\xE4\xBD\xA0",
             "a\nb\xC4\xE3"},
            // Pasted lines are lines in the file's style; a stray CR stays one.
            {"pasted LF lines into a CRLF file", "a\r\nb", pasted(QStringLiteral("x\ny\n")),
             "a\r\nbx\r\ny\r\n", "a\r\nbx\r\ny\r\n"},
            {"pasted CRLF lines with a stray CR", "a\nb", pasted(QStringLiteral("x\r\ny\rz\r\n")),
             "a\nbx\ny\rz\n", "a\nbx\ny\rz\n"},
            // Nothing to paste: nothing happens, and nothing crashes.
            {"paste with an empty clipboard",
             "a\nb",
             {Entry::PasteEmptyClipboard, QString()},
             "a\nb",
             "a\nb"},
            {"paste of data with no text", "a\nb", {Entry::PasteNoText, QString()}, "a\nb", "a\nb"},
    };
    for (const Case &c : cases) {
        QTest::addRow("UTF-8, %s", c.name) << QByteArray("UTF-8") << c.file << c.entry << c.utf8;
        QTest::addRow("GBK, %s", c.name) << QByteArray("GBK") << c.file << c.entry << c.gbk;
    }
}

void tst_ContentBox::entryWritesTheCharacterEntered()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, file);
    QFETCH(Entry, entry);
    QFETCH(QByteArray, written);

    QVERIFY(writeFile(path("f.txt"), file));
    MirrorHarness mirror(path("f.txt"), codePage);
    mirror.tick();
    QCOMPARE(mirror.content.bytes().toByteArray(), file);

    mirror.box.moveCursor(QTextCursor::End);
    enter(mirror.box, entry);
    QCOMPARE(readFile(path("f.txt")), written);

    // The reload brings nothing new: the box already shows the file's text.
    mirror.tick();
    QCOMPARE(fromBoxForm(boxForm(mirror.box), mirror.content.lineEnd()), CodePage(codePage).decode(written));
    QCOMPARE(readFile(path("f.txt")), written);
}

void tst_ContentBox::copyGivesTheFilesText_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("copied");
    // A CRLF file: x, a stray CR, y, line end, z, an invalid byte, U+240D.
    const QByteArray file("x\ry\r\nz\xFF\xE2\x90\x8D\r\n", 12);
    QTest::newRow("all") << file << 0 << 8 << QStringLiteral("x\ry\r\nz\uFFFD\u240D\r\n");
    QTest::newRow("stray CR and line end") << file << 1 << 4 << QStringLiteral("\ry\r\n");
    QTest::newRow("the real U+240D") << file << 6 << 7 << QStringLiteral("\u240D");
    QTest::newRow("LF file") << QByteArray("one\ntwo\u00A0\xE2\x80\xA8") << 0 << 9
                             << QStringLiteral("one\ntwo\u00A0\u2028");
}

void tst_ContentBox::copyGivesTheFilesText()
{
    QFETCH(QByteArray, file);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, copied);

    QVERIFY(writeFile(path("f.txt"), file));
    MirrorHarness mirror(path("f.txt"), "UTF-8");
    mirror.tick();
    QTextCursor selection(mirror.box.document());
    selection.setPosition(from);
    selection.setPosition(to, QTextCursor::KeepAnchor);
    mirror.box.setTextCursor(selection);
    QTest::keyClick(&mirror.box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    QCOMPARE(readFile(path("f.txt")), file);
}

void tst_ContentBox::copyPastedBackKeepsTheBytes()
{
    // Within the program a copy keeps what plain text cannot: bytes that are
    // not text, and a stray CR next to a line end.
    const QByteArray file("x\ry\r\nz\xFF\n\n", 9);
    QVERIFY(writeFile(path("f.txt"), file));
    MirrorHarness mirror(path("f.txt"), "UTF-8");
    mirror.tick();
    QTest::keyClick(&mirror.box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&mirror.box, Qt::Key_C, Qt::ControlModifier);
    mirror.box.moveCursor(QTextCursor::End);
    QTest::keyClick(&mirror.box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(readFile(path("f.txt")), file + file);
    QTest::keyClick(&mirror.box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(readFile(path("f.txt")), file);
}

void tst_ContentBox::keysAtAJoinActAsInsideTheLine_data()
{
    QTest::addColumn<bool>("fromBefore");
    QTest::addColumn<QList<QKeyCombination>>("keys");
    QTest::addColumn<QString>("typedText");
    // What the keys do to the line at the join's offset, and where they
    // leave the caret from there.
    QTest::addColumn<int>("removedBefore");
    QTest::addColumn<int>("removedAfter");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<int>("caretMove");

    using K = QKeyCombination;
    const K backspace(Qt::Key_Backspace), del(Qt::Key_Delete), left(Qt::Key_Left), right(Qt::Key_Right);
    const K enter(Qt::Key_Return), undo(Qt::ControlModifier, Qt::Key_Z);
    const K redo(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z), paste(Qt::ControlModifier, Qt::Key_V);
    for (const bool fromBefore : {true, false}) {
        const char *side = fromBefore ? "end of the piece before" : "start of the piece after";
        QTest::addRow("%s: Backspace", side)
                << fromBefore << QList<K>{backspace} << QString() << 1 << 0 << QString() << 0;
        QTest::addRow("%s: Delete", side)
                << fromBefore << QList<K>{del} << QString() << 0 << 1 << QString() << 0;
        QTest::addRow("%s: Backspace twice", side)
                << fromBefore << QList<K>{backspace, backspace} << QString() << 2 << 0 << QString() << 0;
        QTest::addRow("%s: Left", side)
                << fromBefore << QList<K>{left} << QString() << 0 << 0 << QString() << -1;
        QTest::addRow("%s: Right", side)
                << fromBefore << QList<K>{right} << QString() << 0 << 0 << QString() << 1;
        QTest::addRow("%s: Left, Right", side)
                << fromBefore << QList<K>{left, right} << QString() << 0 << 0 << QString() << 0;
        QTest::addRow("%s: typing", side)
                << fromBefore << QList<K>{} << QStringLiteral("AB") << 0 << 0 << QStringLiteral("AB") << 2;
        QTest::addRow("%s: Enter", side)
                << fromBefore << QList<K>{enter} << QString() << 0 << 0 << QStringLiteral("\n") << 1;
        QTest::addRow("%s: paste", side)
                << fromBefore << QList<K>{paste} << QString() << 0 << 0 << QStringLiteral("P\nQ") << 3;
        QTest::addRow("%s: Backspace, undo", side)
                << fromBefore << QList<K>{backspace, undo} << QString() << 0 << 0 << QString() << 0;
        QTest::addRow("%s: Enter, undo, redo", side) << fromBefore << QList<K>{enter, undo, redo} << QString()
                                                     << 0 << 0 << QStringLiteral("\n") << 1;
        // Undoing a Delete leaves the caret after the character it brings
        // back, as anywhere in the box.
        QTest::addRow("%s: Delete, Backspace, undo twice", side)
                << fromBefore << QList<K>{del, backspace, undo, undo} << QString() << 0 << 0 << QString()
                << 1;
    }
}

void tst_ContentBox::keysAtAJoinActAsInsideTheLine()
{
    QFETCH(bool, fromBefore);
    QFETCH(QList<QKeyCombination>, keys);
    QFETCH(QString, typedText);
    QFETCH(int, removedBefore);
    QFETCH(int, removedAfter);
    QFETCH(QString, inserted);
    QFETCH(int, caretMove);

    const QByteArray line = longLine();
    QVERIFY(writeFile(path("f.txt"), line));
    MirrorHarness mirror(path("f.txt"), "UTF-8");
    mirror.tick();
    QCOMPARE_GT(mirror.box.document()->blockCount(), 1);
    const Join join = caretAtFirstJoin(mirror.box, fromBefore);
    QCOMPARE(caretInLine(mirror.box), join.offset);

    QGuiApplication::clipboard()->setText(QStringLiteral("P\nQ"));
    for (const QKeyCombination key : keys)
        QTest::keyClick(&mirror.box, key.key(), key.keyboardModifiers());
    enter(mirror.box, typed(typedText));

    const QByteArray expected = line.left(join.offset - removedBefore) + inserted.toLatin1()
            + line.mid(join.offset + removedAfter);
    QCOMPARE(readFile(path("f.txt")), expected);
    QCOMPARE(mirror.box.plainText(), QString::fromLatin1(expected));
    QCOMPARE(caretInLine(mirror.box), join.offset - removedBefore + caretMove);
    // Typing goes on where the caret shows.
    QTest::keyClicks(&mirror.box, QStringLiteral("z"));
    QCOMPARE(readFile(path("f.txt")).mid(caretInLine(mirror.box) - 1, 1), QByteArray("z"));
    mirror.tick();
    QCOMPARE(mirror.box.plainText(), QString::fromLatin1(readFile(path("f.txt"))));
}

void tst_ContentBox::wordKeysAtAJoinActAsInABareLine_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("fromBefore");
    QTest::addColumn<QKeyCombination>("key");
    const QKeyCombination keys[] = {
            Qt::ControlModifier | Qt::Key_Backspace,
            Qt::ControlModifier | Qt::Key_Delete,
            Qt::ControlModifier | Qt::Key_Left,
            Qt::ControlModifier | Qt::Key_Right,
            Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Left,
            Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Right,
    };
    for (const bool fromBefore : {true, false}) {
        for (const QKeyCombination key : keys) {
            QTest::addRow("%s: %s", fromBefore ? "before" : "after", qPrintable(QKeySequence(key).toString()))
                    << longLine() << fromBefore << key;
        }
    }
    // In a line of one word the first piece is a word from the line's start:
    // deleting it must keep the line end before it.
    QTest::newRow("one word after a line, after: Ctrl+Backspace")
            << "first\n" + QByteArray(2000, 'w') << false << (Qt::ControlModifier | Qt::Key_Backspace);
}

void tst_ContentBox::wordKeysAtAJoinActAsInABareLine()
{
    // The same key in a bare box that holds the line as one paragraph, with
    // the caret at the same place in it, tells what the key does there.
    QFETCH(QByteArray, file);
    QFETCH(bool, fromBefore);
    QFETCH(QKeyCombination, key);
    QVERIFY(writeFile(path("f.txt"), file));
    MirrorHarness mirror(path("f.txt"), "UTF-8");
    mirror.tick();
    const Join join = caretAtFirstJoin(mirror.box, fromBefore);

    QPlainTextEdit bare;
    bare.setPlainText(QString::fromLatin1(file));
    QTextCursor bareCaret(bare.document());
    bareCaret.setPosition(join.offset);
    bare.setTextCursor(bareCaret);

    QTest::keyClick(&mirror.box, key.key(), key.keyboardModifiers());
    QTest::keyClick(&bare, key.key(), key.keyboardModifiers());
    QTest::keyClicks(&mirror.box, QStringLiteral("|"));
    QTest::keyClicks(&bare, QStringLiteral("|"));
    QCOMPARE(mirror.box.plainText(), bare.toPlainText());
    QCOMPARE(readFile(path("f.txt")), bare.toPlainText().toLatin1());
}

void tst_ContentBox::copyAcrossAJoinGivesTheLine()
{
    const QByteArray line = longLine() + "\nsecond line\n";
    QVERIFY(writeFile(path("f.txt"), line));
    MirrorHarness mirror(path("f.txt"), "UTF-8");
    mirror.tick();
    const Join join = firstJoin(mirror.box);

    // Shift+Right over three characters each side of the join.
    QTextCursor caret(mirror.box.document());
    caret.setPosition(join.before - 3);
    mirror.box.setTextCursor(caret);
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(&mirror.box, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&mirror.box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(line.mid(join.offset - 3, 6)));

    QTest::keyClick(&mirror.box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&mirror.box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(line));

    // Cut and paste back: the line is whole again, and still in pieces.
    QTest::keyClick(&mirror.box, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(readFile(path("f.txt")), QByteArray());
    QTest::keyClick(&mirror.box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(readFile(path("f.txt")), line);
    QCOMPARE_GT(mirror.box.document()->blockCount(), 3);
}

void tst_ContentBox::editsOverASelectionAcrossJoins_data()
{
    QTest::addColumn<Place>("start");
    QTest::addColumn<Place>("end");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("inserted");

    struct Span
    {
        const char *name;
        Place start;
        Place end;
    };
    // The long line is the second of three, "first" and "last" around it.
    const Span spans[] = {
            {"line start to inside the second piece", {Place::LineStart}, {Place::JoinAfter, 0, 4}},
            {"line start to the end of the first piece", {Place::LineStart}, {Place::JoinBefore, 0}},
            {"line start to the start of the second piece", {Place::LineStart}, {Place::JoinAfter, 0}},
            {"line start across several joins", {Place::LineStart}, {Place::JoinAfter, 4, 7}},
            {"line start to the line's end", {Place::LineStart}, {Place::LineEnd}},
            {"line start into the next line", {Place::LineStart}, {Place::LineEnd, 0, 3}},
            {"line start to the end of the text", {Place::LineStart}, {Place::TextEnd}},
            {"text start into the second piece", {Place::TextStart}, {Place::JoinAfter, 0, 4}},
            {"inside a piece to inside a later one", {Place::JoinAfter, 1, 5}, {Place::JoinAfter, 3, 5}},
            {"start of a piece to inside a later one", {Place::JoinAfter, 1}, {Place::JoinAfter, 3, 5}},
            {"start of a piece into the next line", {Place::JoinAfter, 1}, {Place::LineEnd, 0, 3}},
            {"end of a piece to the end of a later one", {Place::JoinBefore, 1}, {Place::JoinBefore, 3}},
    };
    struct Action
    {
        const char *name;
        Entry entry;
        QString inserted;
    };
    const Action actions[] = {
            {"Delete", key(Qt::Key_Delete), QString()},
            {"Backspace", key(Qt::Key_Backspace), QString()},
            {"Ctrl+X", key(Qt::Key_X, Qt::ControlModifier), QString()},
            {"Enter", key(Qt::Key_Return), QStringLiteral("\n")},
            {"typed x", typed(QStringLiteral("x")), QStringLiteral("x")},
            {"input method x", {Entry::InputMethod, QStringLiteral("x")}, QStringLiteral("x")},
            {"pasted two lines", pasted(QStringLiteral("P\nQ")), QStringLiteral("P\nQ")},
            {"menu's Cut", {Entry::ContextMenu, QStringLiteral("edit-cut")}, QString()},
            {"menu's Delete", {Entry::ContextMenu, QStringLiteral("edit-delete")}, QString()},
    };
    for (const Span &span : spans) {
        for (const Action &action : actions) {
            QTest::addRow("%s, %s", span.name, action.name)
                    << span.start << span.end << action.entry << action.inserted;
        }
    }
}

// The toolkit gives what is left of a selection from a paragraph's start
// the kind of the selection's last paragraph: the line end before it would
// become a join, or a join a line end.
void tst_ContentBox::editsOverASelectionAcrossJoins()
{
    QFETCH(Place, start);
    QFETCH(Place, end);
    QFETCH(Entry, entry);
    QFETCH(QString, inserted);

    const QByteArray file = "first\n" + longLine() + "\nlast\n";
    QVERIFY(writeFile(path("f.txt"), file));
    MirrorHarness mirror(path("f.txt"), "UTF-8");
    mirror.tick();
    QVERIFY(mirror.box.document()->blockCount() > 8);

    const Placed from = placed(mirror.box, start);
    const Placed to = placed(mirror.box, end);
    QTextCursor selection(mirror.box.document());
    selection.setPosition(from.position);
    selection.setPosition(to.position, QTextCursor::KeepAnchor);
    mirror.box.setTextCursor(selection);
    enter(mirror.box, entry);

    const QByteArray expected = file.left(from.offset) + inserted.toLatin1() + file.mid(to.offset);
    QCOMPARE(readFile(path("f.txt")), expected);
    QCOMPARE(mirror.box.plainText(), QString::fromLatin1(expected));
    QCOMPARE(caretInLine(mirror.box), from.offset + inserted.size());
    mirror.tick();
    QCOMPARE(mirror.box.plainText(), QString::fromLatin1(expected));

    QTest::keyClick(&mirror.box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(readFile(path("f.txt")), file);
    QCOMPARE(mirror.box.plainText(), QString::fromLatin1(file));
}

QTEST_MAIN(tst_ContentBox)
#include "tst_contentbox.moc"
