#include "Dialogs.h"

#include "Application.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStringDecoder>
#include <QTimer>

QString DisplayText(const std::string& bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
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
MessageSink& sink() {
    static MessageSink current;
    return current;
}

// A message box centred on the screen with the size it really has. QMessageBox fixes its size
// only in its show event, where it widens itself to fit its title and text; so it is placed
// there, after that and before its window is mapped.
class TCentredBox : public QMessageBox {
public:
    TCentredBox(Icon icon, const QString& text) : QMessageBox(icon, caption(), text, NoButton) {
        setTextFormat(Qt::PlainText);  // a path or a message with "<" in it is not markup
    }

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        centre();
    }

private:
    void centre() {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) return;
        QRect outer(QPoint(), frameGeometry().size());
        outer.moveCenter(screen->geometry().center());
        move(outer.topLeft());
    }
};

// The box of an item that failed during playback. Nobody may be in front of the screen, so it
// closes itself; a person who is there closes it with any key or a click on it. While it is
// open every key and click belongs to it: none reaches the playback window behind.
class TPlaybackErrorBox : public TCentredBox {
public:
    explicit TPlaybackErrorBox(const QString& text) : TCentredBox(Critical, text) {
        addButton(Ok);
        QTimer::singleShot(kPlaybackErrorSeconds * 1000, this, [this] { done(Ok); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            done(Ok);
            return true;
        case QEvent::MouseButtonRelease:
            if (auto* widget = qobject_cast<QWidget*>(watched); widget == this || isAncestorOf(widget)) {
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
}  // namespace

void SetMessageSink(MessageSink s) { sink() = std::move(s); }

void ShowErrorBox(const std::string& message) {
    if (sink()) return sink()(MessageKind::Error, caption(), ErrorBoxText(message));
    TCentredBox box(QMessageBox::Critical, ErrorBoxText(message));
    box.addButton(QMessageBox::Ok);
    box.exec();
}

QString PlaybackErrorText(const std::string& message, const QByteArray& path) {
    return ErrorBoxText(message) + QLatin1Char('\n') + DisplayText(path.toStdString());
}

void ShowPlaybackErrorBox(const std::string& message, const QByteArray& path) {
    if (sink()) return sink()(MessageKind::PlaybackError, caption(), PlaybackErrorText(message, path));
    TPlaybackErrorBox box(PlaybackErrorText(message, path));
    const TShownCursor cursor;
    qApp->installEventFilter(&box);
    box.exec();
    qApp->removeEventFilter(&box);
}

void ShowMessage(const QString& text) {
    if (sink()) return sink()(MessageKind::Plain, caption(), text);
    TCentredBox box(QMessageBox::NoIcon, text);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}
