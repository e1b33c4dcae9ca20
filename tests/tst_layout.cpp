#include "window/formmain.h"
#include "window/layout.h"
#include "window/geometry/twips.h"

#include <QTest>

#include <algorithm>
#include <cmath>

// The boxes follow the window's client area, keeping their margins, and keep
// their last size where the area is too small for one.
class tst_Layout : public QObject
{
    Q_OBJECT

private slots:
    void laidOut_data();
    void laidOut();
    void windowAtCreatedSize();
    void evenMarginsOnDevicePixels_data();
    void evenMarginsOnDevicePixels();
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
    QTest::newRow("lower than the content box")
            << QSizeF(7185, 599.5) << QSizeF(6945, 270) << QSizeF(6945, 4335);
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

void tst_Layout::evenMarginsOnDevicePixels_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSize>("device"); // the window's client area on screen
    QTest::addColumn<int>("spread"); // what the device size leaves possible
    for (const double ratio : {1.0, 1.25, 1.5, 2.0}) {
        for (const QSize device :
             {QSize(302, 207), QSize(777, 555), QSize(601, 401), QSize(479, 323), QSize(1001, 999)}) {
            // At 2 every edge falls on an even device pixel.
            const bool odd = ratio == 2.0 && (device.width() % 2 || device.height() % 2);
            QTest::addRow("%g at %dx%d", ratio, device.width(), device.height())
                    << ratio << device << (odd ? 1 : 0);
        }
    }
}

// The rounding of twips to pixels leaves the margins on screen equal, and
// each edge within a device pixel or so of where the twips put it.
void tst_Layout::evenMarginsOnDevicePixels()
{
    QFETCH(double, ratio);
    QFETCH(QSize, device);
    QFETCH(int, spread);

    // The logical size the toolkit reports for a window of that device size.
    const QSize logical(int(std::lround(device.width() / ratio)), int(std::lround(device.height() / ratio)));
    const BoxGeometry boxes = ::laidOut(created, QSizeF(logical) * 15);
    const PixelBoxes placed = onPixels(boxes, 15, device, ratio);

    const auto onDevice = [ratio](int pixels) { return int(std::lround(pixels * ratio)); };
    const QRect &content = placed.contentBox;
    const int left = onDevice(content.left());
    const int right = device.width() - onDevice(content.left() + content.width());
    const int bottom = device.height() - onDevice(content.top() + content.height());
    const QString margins = QStringLiteral("left %1, right %2, bottom %3").arg(left).arg(right).arg(bottom);
    QVERIFY2(std::max({left, right, bottom}) - std::min({left, right, bottom}) <= spread,
             qPrintable(margins));
    // 120 twips, give or take what the device pixels force.
    for (const int margin : {left, right, bottom})
        QVERIFY2(std::abs(margin - 8 * ratio) <= ratio + 0.5, qPrintable(margins));

    // The path box keeps the content box's sides and its own top and height.
    QCOMPARE(placed.pathBox.left(), content.left());
    QCOMPARE(placed.pathBox.right(), content.right());
    QCOMPARE(placed.pathBox.top(), 8);
    QCOMPARE(placed.pathBox.height(), 18);
    QCOMPARE(content.top(), 32);
}

QTEST_MAIN(tst_Layout)
#include "tst_layout.moc"
