#include "Shell.h"

#include "Replaceable.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace {
Replaceable<ShellHandler> shellHandler;
}  // namespace

void SetShellHandler(ShellHandler handler) { shellHandler.replace(std::move(handler)); }

void ShellExecuteA(void*, const char*, const char* file, const char*, const char*, int show) {
    if (file == nullptr) return;
    if (const auto* standIn = shellHandler.standIn()) {
        (*standIn)(file, show);
        return;
    }
    // The result is not looked at: a missing browser or mail program is the desktop's affair.
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(file)));
}
