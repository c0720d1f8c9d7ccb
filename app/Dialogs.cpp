#include "Dialogs.h"

#include "Application.h"
#include "Replaceable.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringDecoder>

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
Replaceable<MessageSink> messageSink;
Replaceable<QuestionSink> questionSink;
}  // namespace

void SetMessageSink(MessageSink sink) { messageSink.replace(std::move(sink)); }

void SetQuestionSink(QuestionSink sink) { questionSink.replace(std::move(sink)); }

bool AskYesNo(QWidget* parent, const QString& text, const QString& givenCaption) {
    const QString title = givenCaption.isEmpty() ? caption() : givenCaption;
    if (const auto* standIn = questionSink.standIn()) return (*standIn)(title, text);
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("はい(&Y)"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("いいえ(&N)"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void ShowErrorBox(const std::string& message) {
    if (const auto* standIn = messageSink.standIn()) return (*standIn)(MessageKind::Error, caption(), ErrorBoxText(message));
    QMessageBox box(QMessageBox::Critical, caption(), ErrorBoxText(message), QMessageBox::Ok);
    box.exec();
}

void ShowMessage(const QString& text) {
    if (const auto* standIn = messageSink.standIn()) return (*standIn)(MessageKind::Plain, caption(), text);
    QMessageBox box(QMessageBox::NoIcon, caption(), text, QMessageBox::NoButton);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // Centred on the screen, not on the main window.
    box.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), box.sizeHint());
        frame.moveCenter(screen->geometry().center());
        box.move(frame.topLeft());
    }
    box.exec();
}
