// The start options of a kiosk: --loop and --stretch tick their boxes, --mode=WxH (or, with
// --play alone, the desktop's own size) selects a ScreenSize line, and --play starts
// full-screen playback once start-up is done, as a click on Play would, with the command
// line's files as the list of that run.
#include "Application.h"
#include "Dialogs.h"
#include "Exception.h"
#include "ModeTable.h"
#include "Unit1.h"

#include <QEvent>
#include <QStringList>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The size of the primary screen in pixels, as the display shows it now.
QSize desktopSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    return (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
}

// The message for --screen=NAME when no output of that name shows anything.
QString unknownScreenText(const std::string& name, const std::vector<DisplayOutput>& outputs) {
    QStringList names;
    for (const DisplayOutput& output : outputs) names << QString::fromStdString(output.name);
    return QStringLiteral("指定された画面（%1）はありません。\n使える画面: %2")
        .arg(QString::fromStdString(name),
             names.isEmpty() ? QStringLiteral("（なし）") : names.join(QStringLiteral(", ")));
}

// Runs an action once, at the first moment a window is shown on the screen.
class OnFirstExpose : public QObject {
public:
    OnFirstExpose(QWindow* window, std::function<void()> action) : QObject(window), action_(std::move(action)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            // After the expose has been handled, so that the window is drawn when the play begins.
            QMetaObject::invokeMethod(parent(), action_, Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> action_;
};

}  // namespace

void TfrmMain::ApplyStartOptions(const CommandLine& options) {
    // A kiosk start names its show: with --play, the files on the command line are the list of
    // this run, in place of the stored one, so that a show restarted at every log-in or by a
    // service manager is the show that was asked for, not one that grows by a copy each time.
    // The close then stores that list, as every close does. When none of the files could be
    // listed, the stored list stays: a show of nothing would only cost it.
    if (options.play && storedItemCount_ > 0 && ListBox2->Count() > storedItemCount_) {
        std::vector<QByteArray> files;
        files.reserve(static_cast<std::size_t>(ListBox2->Count() - storedItemCount_));
        for (int i = storedItemCount_; i < ListBox2->Count(); ++i) files.push_back(ListBox2->Item(i));
        ListBox2->Replace(files);
    }
    storedItemCount_ = 0;
    // A settings file that cannot keep the options does not stop the show: this run uses them.
    try {
        KeepShowOptions(options);
    } catch (const Exception& error) {
        settingsNotKept_ = QString::fromStdString(error.what());
    }
    // The output first: ScreenSize then lists its modes, and the mode options choose among them.
    QSize desktop = desktopSize();
    if (options.screen) {
        const std::vector<DisplayOutput> outputs = EnumDisplayOutputs();
        const auto named = std::find_if(outputs.begin(), outputs.end(),
                                        [&](const DisplayOutput& output) { return output.name == *options.screen; });
        if (named != outputs.end()) {
            openOn_ = QRect(named->x, named->y, named->width, named->height);
            QRect frame(QPoint(), size());
            frame.moveCenter(openOn_.center());
            move(frame.topLeft());
            desktop = openOn_.size();
            RefreshModeCatalogue();
        } else {
            screenNotFound_ = unknownScreenText(*options.screen, outputs);
        }
    }
    if (options.loop) CheckBoxLoop->setChecked(true);
    if (options.stretch) CheckBoxStretch->setChecked(true);
    const int asked = options.mode ? LineOfModeSize(ListBox1->count(), options.mode->width, options.mode->height) : -1;
    if (options.mode && asked < 0)
        modeNotOffered_ = QStringLiteral("%1x%2").arg(options.mode->width).arg(options.mode->height);
    if (asked >= 0) {
        ListBox1->setCurrentRow(asked);
    } else if (options.play) {
        // With --play alone, or a mode the display does not offer (the monitor was swapped), the
        // show plays in the size the output has now, so that a kiosk still shows its list.
        const int line = LineOfModeSize(ListBox1->count(), desktop.width(), desktop.height());
        if (line >= 0) ListBox1->setCurrentRow(line);
    }
    // Nobody may be in front of a kiosk: what went wrong is said in boxes that close themselves
    // (Dialogs' unattended run), and the show then starts where it can.
    playAtStart_ = options.play;
}

void TfrmMain::RunStartRequest() {
    // What the start options could not do is said in a box. A kiosk start plays first, so the
    // audience sees the show within a moment of the start, and the box stands over it and closes
    // itself, as an unplayable item's box does. A settings file that could not be kept is also
    // said on standard error (an unattended run's boxes all are).
    // A note is a plain message, or an error (the settings file), which its box names as one.
    struct Note {
        QString text;
        bool error = false;
    };
    std::vector<Note> notes;
    if (!settingsNotKept_.isEmpty()) {
        notes.push_back({std::exchange(settingsNotKept_, QString()), true});
        if (!Unattended()) std::fprintf(stderr, "zukineo: %s\n", notes.back().text.toLocal8Bit().constData());
    }
    if (!screenNotFound_.isEmpty()) notes.push_back({std::exchange(screenNotFound_, QString())});
    if (!modeNotOffered_.isEmpty())
        notes.push_back({QStringLiteral("指定された ScreenSize（%1）は、このディスプレイでは使えません")
                             .arg(std::exchange(modeNotOffered_, QString()))});
    auto tell = [this, notes] {
        for (const Note& note : notes) {
            if (FPlaying) {
                ShowPlaybackErrorText(note.error ? ErrorBoxText(note.text.toStdString()) : note.text);
            } else if (note.error) {
                ShowErrorBox(note.text.toStdString());
            } else {
                ShowMessage(note.text);
            }
        }
    };
    if (!std::exchange(playAtStart_, false)) return tell();
    // Nobody may be in front of a kiosk: the boxes of this Play close themselves.
    auto play = [this, tell] {
        playFromStartOptions_ = true;
        imgPlayClick();
        playFromStartOptions_ = false;
        tell();
    };
    QWindow* window = windowHandle();
    if (window == nullptr || window->isExposed()) {
        play();
    } else {
        // The window manager has not shown the window yet: playback begins once it has.
        new OnFirstExpose(window, play);
    }
}
