// The real boxes on the offscreen platform: where they stand, how the playback box closes, the
// cursor while it is open, and Qt's own texts in Japanese.
#include "Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs `act` on the box once it is shown, from inside the box's own event loop.
void onceShown(std::function<void(QMessageBox*)> act) {
    // The timer has no parent so that it outlives this call. The show call blocks inside the box's
    // own event loop, so only a timer firing there can reach the box. deleteLater frees the timer
    // once that loop runs its events.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // Until a visible QMessageBox is the active modal widget, qobject_cast gives null or the
        // box is hidden. The timer then keeps polling every 10 ms.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        // Stopping before act runs it only once, even though act may close the box and let more
        // events through.
        timer->stop();
        timer->deleteLater();
        act(box);
    });
    timer->start();
}

// CustomCursor stands for "no override cursor at all", so an empty cursor stack is told apart from
// both BlankCursor and ArrowCursor.
Qt::CursorShape overrideShape() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr ? cursor->shape() : Qt::CustomCursor;
}

}  // namespace

TEST(MessageBoxes, StandCentredOnTheScreenWithTheSizeTheyFinallyHave) {
    // The application title is wider than these texts: the boxes widen themselves to it when shown.
    const struct {
        const char* name;
        std::function<void()> show;
    } cases[] = {
        {"plain message", [] { ShowMessage(QStringLiteral("ScreenSizeが指定されていません")); }},
        {"error box", [] { ShowErrorBox("壊れています"); }},
        {"playback error box", [] { ShowPlaybackErrorBox("壊れています", "/media/usb/a.avi"); }},
    };
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRect shown;
        QSize size;
        QSize fixed;
        // The check is armed before c.show(), because show returns only after done(0) closes the
        // box.
        onceShown([&](QMessageBox* box) {
            shown = box->frameGeometry();
            size = box->size();
            fixed = box->minimumSize();
            box->done(0);
        });
        c.show();
        // A size equal to the minimum size shows the box had already widened to its final size
        // when it was measured.
        EXPECT_EQ(size, fixed) << "the box has its final size";
        // A distance of one pixel allows for rounding of the centre when a width or height is odd.
        EXPECT_LE((shown.center() - screenCentre).manhattanLength(), 1)
            << shown.center().x() << "," << shown.center().y();
    }
}

TEST(MessageBoxes, APathWithMarkupCharactersIsShownAsText) {
    QString text;
    onceShown([&](QMessageBox* box) {
        // The QLabel Qt names "qt_msgbox_label" holds the box's message text.
        text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        box->done(0);
    });
    ShowPlaybackErrorBox("ファイルが見つかりません", "/media/<b>x</b>.avi");
    // The message, a period and a newline come before the path, and the angle brackets stay
    // literal.
    EXPECT_EQ(text, QStringLiteral("ファイルが見つかりません.\n/media/<b>x</b>.avi"));
}

TEST(PlaybackErrorBox, ClosesItselfAfterFiveSecondsOrSoonerOnAKeyOrAClickAndShowsTheCursor) {
    const struct {
        const char* name;
        std::function<void(QMessageBox*)> act;
        bool byItself;
    } cases[] = {
        {"a letter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_A); }, false},
        {"Delete",
         [](QMessageBox* box) { QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Delete); },
         false},
        {"a click on its text",
         [](QMessageBox* box) {
             QTest::mouseClick(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")), Qt::LeftButton);
         },
         false},
        {"OK", [](QMessageBox* box) { QTest::mouseClick(box->buttons().front(), Qt::LeftButton); }, false},
        {"nobody there", [](QMessageBox*) {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // As during playback: the cursor is blank.
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        Qt::CursorShape whileOpen = Qt::BlankCursor;
        onceShown([&](QMessageBox* box) {
            whileOpen = overrideShape();
            c.act(box);
        });
        QElapsedTimer clock;
        clock.start();
        ShowPlaybackErrorBox("壊れています", "/media/usb/a.avi");
        const qint64 ms = clock.elapsed();
        EXPECT_EQ(whileOpen, Qt::ArrowCursor);
        EXPECT_EQ(overrideShape(), Qt::BlankCursor) << "the cursor is blank again";
        // For the five seconds of the test's name, a box left alone must close between 4950 ms and
        // 7999 ms. Any case that closes it must finish in under 4000 ms.
        if (c.byItself) {
            EXPECT_GE(ms, kPlaybackErrorSeconds * 1000 - 50);
            EXPECT_LT(ms, kPlaybackErrorSeconds * 1000 + 3000);
        } else {
            EXPECT_LT(ms, kPlaybackErrorSeconds * 1000 - 1000) << "closed before its time";
        }
        QGuiApplication::restoreOverrideCursor();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

TEST(QtTexts, AreJapaneseWhileTheProgramsOwnTitlesStay) {
    // These pass only when a Japanese translation of Qt's own texts is loaded into the
    // application.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("開く"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
    // A title the program gives is not a translatable text of Qt's.
    QFileDialog dialog(nullptr, QStringLiteral("ファイルを開く"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ファイルを開く"));
}
