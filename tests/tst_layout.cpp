#include "window/formmain.h"
#include "window/layout.h"
#include "platform/twips.h"

#include <QTest>

// The boxes follow the window's client area, keeping their margins, and keep
// their last size where the area is too small for one.
class tst_Layout : public QObject
{
    Q_OBJECT

private slots:
    void laidOut_data();
    void laidOut();
    void windowAtCreatedSize();
};

Q_DECLARE_METATYPE(BoxGeometry)

namespace {
const BoxGeometry created{QRectF(120, 120, 6975, 270), QRectF(120, 480, 6975, 4335)};
}

void tst_Layout::laidOut_data()
{
    QTest::addColumn<QSizeF>("client");
    QTest::addColumn<QSizeF>("pathSize");
    QTest::addColumn<QSizeF>("contentSize");
    QTest::newRow("created size") << QSizeF(7185, 4845) << QSizeF(6945, 270) << QSizeF(6945, 4245);
    QTest::newRow("exactly 240 wide") << QSizeF(240, 4845) << QSizeF(0, 270) << QSizeF(0, 4245);
    QTest::newRow("exactly tall enough") << QSizeF(7185, 600) << QSizeF(6945, 270) << QSizeF(6945, 0);
    QTest::newRow("narrower than margins") << QSizeF(239, 4845) << QSizeF(6975, 270) << QSizeF(6975, 4245);
    QTest::newRow("lower than the content box") << QSizeF(7185, 599.5) << QSizeF(6945, 270) << QSizeF(6945, 4335);
    QTest::newRow("minimised") << QSizeF(0, 0) << QSizeF(6975, 270) << QSizeF(6975, 4335);
    QTest::newRow("fractional") << QSizeF(1000.5, 1000.25) << QSizeF(760.5, 270) << QSizeF(760.5, 400.25);
}

void tst_Layout::laidOut()
{
    QFETCH(QSizeF, client);
    QFETCH(QSizeF, pathSize);
    QFETCH(QSizeF, contentSize);

    const BoxGeometry result = ::laidOut(created, client);

    QCOMPARE(result.pathBox.size(), pathSize);
    QCOMPARE(result.contentBox.size(), contentSize);
    QCOMPARE(result.pathBox.topLeft(), created.pathBox.topLeft());
    QCOMPARE(result.contentBox.topLeft(), created.contentBox.topLeft());
}

void tst_Layout::windowAtCreatedSize()
{
    FormMain form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.scaleWidth(), 7185.0);
    QCOMPARE(form.scaleHeight(), 4845.0);
    QCOMPARE(form.boxGeometry().pathBox, QRectF(120, 120, 6945, 270));
    QCOMPARE(form.boxGeometry().contentBox, QRectF(120, 480, 6945, 4245));

    // Shrunk below the margins and grown again: the boxes keep their last
    // sizes, then follow the window once more.
    form.resize(10, 20);
    QTRY_COMPARE(form.width(), 10);
    QCOMPARE(form.boxGeometry().pathBox.width(), 6945.0);
    QCOMPARE(form.boxGeometry().contentBox.height(), 4245.0);
    form.resize(600, 400);
    QTRY_COMPARE(form.boxGeometry().contentBox.width(), 600 * twipsPerPixel(form) - 240);
    QCOMPARE(form.boxGeometry().contentBox.height(), 400 * twipsPerPixel(form) - 480 - 120);
}

QTEST_MAIN(tst_Layout)
#include "tst_layout.moc"
