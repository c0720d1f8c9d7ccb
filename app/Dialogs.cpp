#include "Dialogs.h"

#include "Application.h"
#include "DirectDraw.h"
#include "LayoutMath.h"
#include "Replaceable.h"

#include <QAbstractButton>
#include <QCursor>
#include <QGuiApplication>
#include <QMargins>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStringDecoder>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <memory>

QString DisplayText(const std::string& bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t len = lead < 0x80         ? 1
                                : (lead >> 5) == 6  ? 2
                                : (lead >> 4) == 14 ? 3
                                : (lead >> 3) == 30 ? 4
                                                    : 0;
        bool valid = len != 0 && i + len <= bytes.size();
        for (std::size_t k = 1; valid && k < len; ++k)
            valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (valid && len > 1) {
            // Overlong forms and surrogates are invalid too; the decoder knows them.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString piece = decoder.decode(QByteArrayView(bytes.data() + i, static_cast<qsizetype>(len)));
            valid = !decoder.hasError();
            if (valid) out += piece;
        } else if (valid) {
            out += QChar(lead);
        }
        if (!valid) {
            out += QStringLiteral("\\x%1").arg(lead, 2, 16, QLatin1Char('0'));
            i += 1;
        } else {
            i += len;
        }
    }
    return out;
}

QString ErrorBoxText(const std::string& message) {
    std::string text = message;
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
    return DisplayText(text);
}

static QString caption() { return Application != nullptr ? Application->Title : QString(); }

namespace {
Replaceable<MessageSink> messageSink;

std::optional<QRect>& showArea() {
    static std::optional<QRect> area;
    return area;
}

layout::Place placeOf(const QRect& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

// Where the boxes stand now, from the screens as Qt knows them, the main window and the show.
QRect boxArea() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<layout::Place> places;
    places.reserve(static_cast<std::size_t>(screens.size()));
    for (const QScreen* screen : screens) places.push_back(placeOf(screen->geometry()));
    const qsizetype primary = std::max<qsizetype>(0, screens.indexOf(QGuiApplication::primaryScreen()));
    std::optional<layout::Place> window;
    if (const QWidget* form = Application != nullptr ? Application->MainForm() : nullptr;
        form != nullptr && form->isVisible())
        window = placeOf(form->frameGeometry());
    std::optional<layout::Place> show;
    if (showArea()) {
        show = placeOf(*showArea());
    } else if (!window) {
        // No window of ours (a second start handing its files over): a show that the first
        // start gives is where the audience looks.
        if (const std::optional<DisplayOutput> running = RunningShowArea())
            show = layout::Place{running->x, running->y, running->width, running->height};
    }
    const layout::Place area = layout::BoxArea(places, static_cast<std::size_t>(primary), show, window);
    return {area.Left, area.Top, area.Width, area.Height};
}
Replaceable<QuestionSink> questionSink;

// The window manager's frame around the last box that had one: the next box is placed with it
// before its window is mapped, when its own frame is not known yet.
QMargins& knownFrame() {
    static QMargins frame;
    return frame;
}

// A message box centred where the user looks (boxArea) with the size it really has, frame included. QMessageBox
// fixes its size only in its show event, where it widens itself to fit its title and text; so it
// is placed there, after that and before its window is mapped, with the frame that the last box
// wore. Qt learns a window's frame only a little after the window manager has put it on and
// sends no event for it, and right after a display mode switch Qt may still report the old size
// of the screen; the window manager may also place a new window itself. So for a while after
// showing, and after the screen changes size, the box looks where it stands and stands centred
// again whenever it is not.
class TCentredBox : public QMessageBox {
public:
    TCentredBox(Icon icon, const QString& text) : QMessageBox(icon, caption(), text, NoButton) {
        setTextFormat(Qt::PlainText);  // a path or a message with "<" in it is not markup
        // Qt is always handed the client rectangle, starting before the window exists: Qt then
        // creates it with static gravity and the window manager puts the client exactly there.
        // (A position for the frame would be read against a frame that Qt does not know yet.)
        setGeometry(QRect(QPoint(), sizeHint()));
        placeWatch_.setInterval(25);
        QObject::connect(&placeWatch_, &QTimer::timeout, this, [this] { watchPlace(); });
        for (QScreen* screen : QGuiApplication::screens())
            QObject::connect(screen, &QScreen::geometryChanged, this, [this] { placeAgain(); });
        QObject::connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            QObject::connect(screen, &QScreen::geometryChanged, this, [this] { placeAgain(); });
            placeAgain();
        });
        QObject::connect(qApp, &QGuiApplication::screenRemoved, this, [this] { placeAgain(); });
    }

    // QMessageBox finds its size in its show event, after its window has been made at the size
    // it had before. Some window managers (cage) never answer a request to resize a window they
    // manage, and the box would stay cut off at that first size. So the first show is rehearsed
    // off the screen, and the window is made anew at the size the box found.
    void setVisible(bool visible) override {
        if (visible && !sized_) {
            sized_ = true;
            setAttribute(Qt::WA_DontShowOnScreen, true);
            QMessageBox::setVisible(true);
            QMessageBox::setVisible(false);
            setAttribute(Qt::WA_DontShowOnScreen, false);
            if (testAttribute(Qt::WA_WState_Created)) destroy();
        }
        QMessageBox::setVisible(visible);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        setGeometry(centred());
        if (!testAttribute(Qt::WA_DontShowOnScreen)) watch();
    }

    void hideEvent(QHideEvent* event) override {
        placeWatch_.stop();
        QMessageBox::hideEvent(event);
    }

private:
    static constexpr int kWatchLooks = 80;  // two seconds

    // A screen came, went or changed size: the box stands centred on the right one again.
    void placeAgain() {
        if (!isVisible()) return;
        setGeometry(centred());
        watch();
    }

    void watch() {
        watchLooks_ = 0;
        placeWatch_.start();
    }

    void watchPlace() {
        if (++watchLooks_ >= kWatchLooks) placeWatch_.stop();
        const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
        if (!frame.isNull()) knownFrame() = frame;
        const QRect wanted = centred();
        if (geometry() != wanted) setGeometry(wanted);
    }

    // The client rectangle that centres the box, with the frame it wears (or the last box wore)
    // around it, where the user looks as Qt knows it now.
    QRect centred() const {
        const QMargins& frame = knownFrame();
        const QSize outerSize = size().grownBy(frame);
        const layout::Place outer = layout::CentreBox(outerSize.width(), outerSize.height(), placeOf(boxArea()));
        return QRect(outer.Left, outer.Top, outer.Width, outer.Height).marginsRemoved(frame);
    }

    QTimer placeWatch_;
    int watchLooks_ = 0;
    bool sized_ = false;
};

// A box that nobody may be in front of: the box of an item that failed during playback, and every
// box of an unattended run. It closes itself; a person who is there closes it with any key or a
// click on it. While it is open every key and click belongs to it: none reaches the window behind.
class TSelfClosingBox : public TCentredBox {
public:
    TSelfClosingBox(Icon icon, const QString& text) : TCentredBox(icon, text) {
        QTimer::singleShot(kPlaybackErrorSeconds * 1000, Qt::PreciseTimer, this, [this] { done(Ok); });
    }

    // Shown until it closes, with the application's filter that gives it every key and click.
    void run() {
        qApp->installEventFilter(this);
        exec();
        qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            done(Ok);
            return true;
        case QEvent::MouseButtonRelease:
            if (auto* widget = qobject_cast<QWidget*>(watched); widget == this || isAncestorOf(widget)) {
                // A question's buttons answer it; anywhere else a click closes the box.
                if (qobject_cast<QAbstractButton*>(widget) != nullptr && buttons().size() > 1) return false;
                done(Ok);
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }
};

// The cursor shows while a box that playback opened is up, whatever the cursor count says.
class TShownCursor {
public:
    TShownCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor)); }
    ~TShownCursor() { QGuiApplication::restoreOverrideCursor(); }
    TShownCursor(const TShownCursor&) = delete;
    TShownCursor& operator=(const TShownCursor&) = delete;
};

bool& unattended() {
    static bool on = false;
    return on;
}

// An unattended run's boxes are also written where a service manager or a terminal keeps them.
void writeUnattended(const QString& text) {
    if (!unattended()) return;
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "zukineo: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// A box with its one button that the user closes, or that closes itself in an unattended run.
void showOneButtonBox(QMessageBox::Icon icon, const QString& text, const std::function<void(QMessageBox&)>& addButton) {
    if (unattended()) {
        TSelfClosingBox box(icon, text);
        addButton(box);
        box.run();
        return;
    }
    TCentredBox box(icon, text);
    addButton(box);
    box.exec();
}
}  // namespace

void SetUnattended(bool on) { unattended() = on; }
bool Unattended() { return unattended(); }

void SetShowArea(std::optional<QRect> area) { showArea() = area; }

void SetMessageSink(MessageSink sink) { messageSink.replace(std::move(sink)); }

void SetQuestionSink(QuestionSink sink) { questionSink.replace(std::move(sink)); }

bool AskYesNo(QWidget* parent, const QString& text, const QString& givenCaption) {
    const QString title = givenCaption.isEmpty() ? caption() : givenCaption;
    writeUnattended(text);
    if (const auto* standIn = questionSink.standIn()) return (*standIn)(title, text);
    // Unattended, the question closes itself with its default answer, which changes nothing.
    std::unique_ptr<QMessageBox> box =
        unattended() ? std::make_unique<TSelfClosingBox>(QMessageBox::Question, text)
                     : std::make_unique<QMessageBox>(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box->setWindowTitle(title);
    box->setTextFormat(Qt::PlainText);  // a file's name with "<" in it is not markup
    QPushButton* yes = box->addButton(QStringLiteral("はい(&Y)"), QMessageBox::YesRole);
    QPushButton* no = box->addButton(QStringLiteral("いいえ(&N)"), QMessageBox::NoRole);
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    if (auto* selfClosing = dynamic_cast<TSelfClosingBox*>(box.get())) {
        selfClosing->run();
    } else {
        box->exec();
    }
    return box->clickedButton() == yes;
}

void ShowErrorBox(const std::string& message) {
    writeUnattended(ErrorBoxText(message));
    if (const auto* standIn = messageSink.standIn())
        return (*standIn)(MessageKind::Error, caption(), ErrorBoxText(message));
    showOneButtonBox(QMessageBox::Critical, ErrorBoxText(message),
                     [](QMessageBox& box) { box.addButton(QMessageBox::Ok); });
}

QString PlaybackErrorText(const std::string& message, const QByteArray& path) {
    return ErrorBoxText(message) + QLatin1Char('\n') + DisplayText(path.toStdString());
}

void ShowPlaybackErrorBox(const std::string& message, const QByteArray& path) {
    ShowPlaybackErrorText(PlaybackErrorText(message, path));
}

void ShowPlaybackErrorText(const QString& text) {
    writeUnattended(text);
    if (const auto* standIn = messageSink.standIn()) return (*standIn)(MessageKind::PlaybackError, caption(), text);
    TSelfClosingBox box(QMessageBox::Critical, text);
    box.addButton(QMessageBox::Ok);
    const TShownCursor cursor;
    box.run();
}

void ShowMessage(const QString& text) {
    writeUnattended(text);
    if (const auto* standIn = messageSink.standIn()) return (*standIn)(MessageKind::Plain, caption(), text);
    showOneButtonBox(QMessageBox::NoIcon, text,
                     [](QMessageBox& box) { box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole); });
}
