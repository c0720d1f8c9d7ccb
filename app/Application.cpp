#include "Application.h"

#include "Dialogs.h"
#include "Exception.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

#include <clocale>
#include <cstdio>
#include <memory>

TApplication* Application = nullptr;

namespace {
// Posted to the application itself to run the idle handler outside the dispatcher's callback.
const QEvent::Type kIdleEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

int qtArgc = 1;
}  // namespace

TApplication::TApplication(int argc, char** argv) : QApplication(qtArgc, argv) {
    for (int i = 0; i < argc; ++i) rawArguments_.emplace_back(argv[i]);
    Application = this;
}

TApplication::~TApplication() {
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
    // libmpv refuses to start unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    // Qt's own texts (the file dialogs' buttons and labels, their default titles, question boxes,
    // context menus) in Japanese like the rest of the program, whatever the desktop's language.
    // The titles the program gives its dialogs are its own and stay as they are. Without the
    // translations (Debian's qt6-translations-l10n) Qt speaks English.
    auto translator = std::make_unique<QTranslator>(this);  // the application owns it once installed
    if (translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator.release());
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &TApplication::aboutToBlock);
}

int TApplication::Run() {
    if (terminated_) return 0;
    if (mainForm_ != nullptr) mainForm_->show();
    return exec();
}

void TApplication::Terminate() {
    terminated_ = true;
    OnIdle = nullptr;
    // Dialogs that are up (a file dialog, a box, the About window) run loops of their own; closing
    // them ends those loops even before the main loop runs, which exit() alone would not reach.
    for (QWidget* window : topLevelWidgets()) {
        if (window->isVisible()) window->close();
    }
    exit(0);
}

void TApplication::Halt(int exitCode) { throw EHalt{exitCode}; }

void TApplication::ShowException(const std::exception& error) { ShowErrorBox(error.what()); }

void TApplication::HandleException(QObject*) noexcept {
    try {
        throw;
    } catch (const std::exception& error) {
        try {
            ShowException(error);
        } catch (...) {
            // Not even the box could be shown (no memory left): the message still reaches someone.
            std::fprintf(stderr, "zukineo: %s\n", error.what());
        }
    } catch (...) {
        try {
            ShowErrorBox(kUnknownErrorMessage);
        } catch (...) {
            std::fprintf(stderr, "zukineo: %s\n", kUnknownErrorMessage);
        }
    }
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    if (event->type() == kIdleEvent) {
        runIdle();
        return true;
    }
    eventSinceIdle_ = true;
    // No catch here: Qt does not support exceptions that unwind through its event delivery,
    // so every handler catches at its own entry (HandleException).
    return QApplication::notify(receiver, event);
}

void TApplication::aboutToBlock() {
    if (!OnIdle || idlePosted_ || inIdle_ || !eventSinceIdle_) return;
    idlePosted_ = true;
    postEvent(this, new QEvent(kIdleEvent));
}

void TApplication::runIdle() {
    idlePosted_ = false;
    eventSinceIdle_ = false;
    if (!OnIdle || inIdle_) return;
    inIdle_ = true;
    ++idlePasses_;
    bool done = true;
    try {
        TIdleEvent handler = OnIdle;  // the handler may replace itself
        handler(this, done);
    } catch (...) {
        // No idle pass while the box is up: the next one comes after the user answered it.
        HandleException(this);
    }
    inIdle_ = false;
}
