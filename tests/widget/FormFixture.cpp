#include "FormFixture.h"

#include "Application.h"
#include "ShowSettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>
#include <cstdio>

std::string AutoSavePathOfThisProcess() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
    return path + ".INI";
}

std::string SettingsPathOfThisProcess() {
    return ShowSettingsPathFor(QByteArray::fromStdString(AutoSavePathOfThisProcess())).toStdString();
}

namespace {
// Each case starts without the files a program keeps between runs (a folder a case made in the
// settings file's place included).
void removeKeptFiles() {
    std::remove(AutoSavePathOfThisProcess().c_str());
    QDir(QString::fromStdString(SettingsPathOfThisProcess())).removeRecursively();
    std::remove(SettingsPathOfThisProcess().c_str());
}
}  // namespace

void FormFixture::SetUp() {
    removeKeptFiles();
    display.modes = {{640, 480, 32}, {800, 600, 32}, {1024, 768, 32}};
    display.install();
    media.install();
    session.install();
    SetMessageSink([this](MessageKind kind, const QString& caption, const QString& text) {
        messages.push_back({kind, caption, text});
    });
    SetQuestionSink([this](const QString&, const QString& text) {
        questions.push_back(text);
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    });
}

void FormFixture::TearDown() {
    if (form != nullptr) {
        form->StopPlayback();  // gives back the display object and the cursor count
        Application->OnIdle = nullptr;
        delete form;
    }
    frmMain = nullptr;
    delete Form2;
    Form2 = nullptr;
    SetMessageSink({});
    SetQuestionSink({});
    SetUnattended(false);
    FakeMedia::uninstall();
    FakeSession::uninstall();
    FakeDisplay::uninstall();
    removeKeptFiles();
}

int FormFixture::createForm(const std::vector<QByteArray>& arguments) {
    CommandLine options;
    options.files = arguments;
    return createForm(options);
}

int FormFixture::createForm(const CommandLine& options) {
    const std::vector<QByteArray>& arguments = options.files;
    // What the entry passes on: the program's name, then the arguments.
    std::vector<QByteArray> raw{QByteArrayLiteral("zukineo")};
    raw.insert(raw.end(), arguments.begin(), arguments.end());
    Application->SetRawArguments(raw);
    SetUnattended(options.play);  // as the entry does, before the form's creation
    try {
        frmMain = new TfrmMain();
        form = frmMain;
        frmMain->DoCreate();
        Form2 = new TForm2();
        frmMain->ApplyStartOptions(options);
    } catch (const EHalt& halt) {
        return halt.exitCode;
    }
    form->show();
    settle();
    return -1;
}

void FormFixture::settle(int ms) {
    // A real loop that blocks when nothing is pending, so idle moments happen as in the program.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
