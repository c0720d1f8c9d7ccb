#include "Unit1.h"

#include "Application.h"
#include "CharacterKey.h"
#include "Dialogs.h"
#include "DroppedPaths.h"
#include "Exception.h"
#include "FileDialogs.h"
#include "FormProperties.h"
#include "FormResources.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>

#include <cstdio>

TfrmMain* frmMain = nullptr;

TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent) {
    InitFormResources();
    InstallFontSubstitutions();  // before any font of the form is resolved
    setupUi(this);
    ApplyFormProperties(this);
    MediaPlayer1 = CreateMediaPlayer(this);
    MediaPlayer1->SetDisplay(PanelScreen);
    OpenDialog1 = std::make_unique<TFileDialogSettings>(TFileDialogSettings::movieFiles());
    OpenDialog2 = std::make_unique<TFileDialogSettings>(TFileDialogSettings::loadList());
    SaveDialog1 = std::make_unique<TFileDialogSettings>(TFileDialogSettings::saveList());
    ListBox2->onDeleteKey = [this](int key, Qt::KeyboardModifiers shift) { ListBox2KeyDown(key, shift); };
}

// Boxes shown after a form that went mid-show stand where the user looks, not where its show was.
TfrmMain::~TfrmMain() { SetShowArea(std::nullopt); }

void TfrmMain::DoCreate() { FormCreate(); }

void TfrmMain::FormCreate() {
    // All start-up work happens here, before the window is shown: the stored list first,
    // then the modes (which may end start-up), then the layout, then the command line's
    // files, which join the list after the stored items.
    FPlaying = false;
    FMediaOpen = false;
    // A list file that exists but cannot be read is reported, and start-up goes on without it.
    try {
        LoadAutoSavePlaylist();
    } catch (const Exception& error) {
        Application->ShowException(error);
    }
    storedItemCount_ = ListBox2->Count();
    try {
        LoadShowSettings();
    } catch (const Exception& error) {
        Application->ShowException(error);
    }
    FDirectDraw = nullptr;
    BuildModeCatalogue();
    watchDisplay();
    // The gaps are measured from the controls at their fixed places, before any resize.
    PlaceControls();
    MeasureLayout();
    FormResize();
    const auto& raw = Application->RawArguments();
    AppendArguments(std::vector<QByteArray>(raw.size() > 1 ? raw.begin() + 1 : raw.end(), raw.end()));
    // One idle pass after start-up, which removes itself; the start options act from there.
    Application->OnIdle = [this](QObject* sender, bool& done) { StartupIdle(sender, done); };
}

void TfrmMain::StartupIdle(QObject*, bool&) {
    Application->OnIdle = nullptr;
    RunStartRequest();
}

namespace {
// For a close with nobody to answer a box: the error goes where a service manager or a terminal
// keeps it.
void reportUnattended(const char* message, const char* consequence) {
    std::fprintf(stderr, "zukineo: %s (%s)\n", message, consequence);
}
constexpr const char* kNotSaved = "the playlist was not saved";
}  // namespace

bool TfrmMain::FormClose() {
    // A close never traps the user: when the list cannot be kept in the auto-save file, the
    // error is shown and the user chooses between closing without it and staying, to mend
    // the cause or save the list elsewhere.
    try {
        SaveAutoSavePlaylist();
    } catch (const Exception& error) {
        if (closingUnattended_) {
            reportUnattended(error.what(), kNotSaved);
            return true;
        }
        Application->ShowException(error);
        return AskYesNo(this, QStringLiteral("プレイリストは自動保存ファイルに保存されていません。\n"
                                             "保存せずに終了しますか？\n\n"
                                             "「いいえ」を選ぶと終了しません（Save で別のファイルに保存できます）。"));
    }
    return true;
}

void TfrmMain::CloseUnattended() {
    closingUnattended_ = true;
    // The display mode comes back before anything else; an error of the media layer while
    // stopping must not keep the program from closing.
    try {
        StopPlayback();
    } catch (const std::exception& error) {
        reportUnattended(error.what(), "while ending playback");
    } catch (...) {
        reportUnattended("an unknown error", "while ending playback");
    }
    close();
    Application->Terminate();
}

void TfrmMain::showEvent(QShowEvent* event) {
    // Centred on the screen when first shown; where the user left it afterwards.
    if (!shownBefore_ && !event->spontaneous()) {
        shownBefore_ = true;
        QRect area = openOn_;
        if (!area.isValid()) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->geometry();
        }
        if (area.isValid()) {
            QRect frame(QPoint(), size());
            frame.moveCenter(area.center());
            move(frame.topLeft());
        }
    }
    QWidget::showEvent(event);
}

void TfrmMain::closeEvent(QCloseEvent* event) try {
    if (FormClose()) {
        event->accept();
    } else {
        event->ignore();
    }
} catch (...) {
    // What FormClose does not handle itself (no memory left for the list's text) keeps the window
    // open with the error shown; unattended, the close goes on.
    if (closingUnattended_) {
        event->accept();
        reportUnattended("the playlist could not be written", kNotSaved);
        return;
    }
    event->ignore();
    Application->HandleException(this);
}

bool TfrmMain::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData()->hasUrls()) drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        drop->acceptProposedAction();
        WMDropFiles(DroppedPaths(*drop->mimeData()));
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    rememberFrame();
    // The two panels fill the client area (the platform's alignment), then the handler runs.
    PanelScreen->setGeometry(rect());
    Panel1->setGeometry(rect());
    FormResize();
    checkCatalogueSoon();
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
    // Only keys that produce a character by themselves reach the key-press handler. The key and
    // its modifiers decide, not the text X11 attaches: Delete, Tab and Alt+letter carry one too.
    if (const auto character = KeyPressCharacter(event->key(), event->modifiers(), event->text())) {
        FormKeyPress(*character);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmMain::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) FormClick();
}

int ListBoxItemIndex(const QListWidget* listBox) {
    const int row = listBox->currentRow();
    return row >= 0 && listBox->item(row)->isSelected() ? row : -1;
}

// Outer bounds. The window manager adds its frame asynchronously after every new native
// window, so the setters work from the frame the window wore the last time it had a border,
// and always hand Qt the client rectangle: Qt then maps the window with static gravity and
// the window manager puts the frame around it, instead of guessing a frame Qt does not know yet.
void TfrmMain::rememberFrame() {
    if (borderStyle_ != TBorderStyle::bsSizeable || !isVisible()) return;
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    if (!frame.isNull()) frame_ = frame;
}

QMargins TfrmMain::currentFrame() const { return borderStyle_ == TBorderStyle::bsSizeable ? frame_ : QMargins(); }

QRect TfrmMain::outerRect() const { return geometry().marginsAdded(currentFrame()); }

void TfrmMain::setOuter(const QRect& outer) { setGeometry(outer.marginsRemoved(currentFrame())); }

int TfrmMain::Top() const { return frameGeometry().top(); }
int TfrmMain::Left() const { return frameGeometry().left(); }

void TfrmMain::SetWidth(int width) {
    QRect outer = outerRect();
    outer.setWidth(width);
    setOuter(outer);
}

void TfrmMain::SetHeight(int height) {
    QRect outer = outerRect();
    outer.setHeight(height);
    setOuter(outer);
}

void TfrmMain::SetTop(int top) {
    QRect outer = outerRect();
    outer.moveTop(top);
    setOuter(outer);
}

void TfrmMain::SetLeft(int left) {
    QRect outer = outerRect();
    outer.moveLeft(left);
    setOuter(outer);
}

void TfrmMain::SetBorderStyle(TBorderStyle style) {
    if (style == borderStyle_) return;
    rememberFrame();
    const QRect outer = outerRect();
    const bool visible = isVisible();
    borderStyle_ = style;
    // A new border style gives a new native window; it keeps the window's place and size.
    setWindowFlag(Qt::FramelessWindowHint, style == TBorderStyle::bsNone);
    setOuter(outer);
    if (visible) show();
}

void TfrmMain::DisableInputMethod() {
    setAttribute(Qt::WA_InputMethodEnabled, false);
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_InputMethodEnabled, false);
}

void TfrmMain::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    rememberFrame();
    checkCatalogueSoon();
}

// On another output the window gets that output's modes, once it rests. Not while the window
// is borderless: that is the show, its entry and its exit, which move it themselves.
void TfrmMain::checkCatalogueSoon() {
    if (displayChanges_ && !FPlaying && FDirectDraw == nullptr && borderStyle_ == TBorderStyle::bsSizeable) {
        catalogueCheck_.start();
    }
}
