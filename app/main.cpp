// The process entry, called by the small executable (Launcher.cpp) once it has loaded this module.
#include "Application.h"
#include "AudioDevices.h"
#include "AutoSaveLocation.h"
#include "CommandLine.h"
#include "Dialogs.h"
#include "DirectDraw.h"
#include "Exception.h"
#include "HeapSettings.h"
#include "MpvLibrary.h"
#include "SessionBus.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"
#include "Unit1.h"
#include "Unit2.h"

#include <cstdio>

namespace {
// mpv's sound devices, a name and a description a line; exit code 1 when mpv cannot say.
int printAudioDevices() {
    try {
        std::fputs(AudioDeviceListText(ListAudioDevices()).c_str(), stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zukineo: %s\n", error.what());
        return 1;
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
}  // namespace

extern "C" [[gnu::visibility("default")]] int ZukineoMain(int argc, char** argv) {
    // A logout, a service manager or Ctrl+C before the window exists ends the program at once
    // with exit code 0: nothing has been shown, and the stored list is left as it is. The
    // executable caught them so already; this holds for an entry reached any other way.
    EndAtOnceOnTerminationSignals();
    // Before any thread of libmpv allocates: a show that loops for days keeps no freed blocks.
    ReturnLargeBlocksAtOnce();

    // --help, --version and a wrong option are answered on the terminal, with no display.
    const CommandLine options = ParseCommandLine(ArgumentsAfterName(argc, argv));
    if (options.action != CommandLine::Action::Run) return AnswerOnTerminal(options);
    // --audio-device=help lists the sound devices there are on the terminal, with no display.
    if (options.audioDevice == kListAudioDevices) return printAudioDevices();

    // Without an X display the program cannot switch modes and ends as it does when the
    // display object cannot be created: exit code 1, nothing shown, nothing printed.
    if (!DisplayServerReachable()) return 1;
    qputenv("QT_QPA_PLATFORM", "xcb");  // the mode switch and the video embedding are X11 services
    // Without a session bus (a sway or cage session, a kiosk), Qt's D-Bus users would make
    // libdbus start a bus daemon that stays after the program has ended.
    KeepSessionBusFromAutolaunching();

    TApplication app(argc, argv);
    // The playlist sees the program's name and the files; the options are read here.
    std::vector<QByteArray> raw{QByteArray(argv[0])};
    raw.insert(raw.end(), options.files.begin(), options.files.end());
    app.SetRawArguments(std::move(raw));
    // A kiosk start may have nobody in front of it: from its first box on, none waits.
    SetUnattended(options.play);
    try {
        Application->Initialize();
        Application->Title = kApplicationTitle;
        Application->HelpFile = kHelpFileName;
        // A start while another runs with the same auto-save file hands its files over and ends.
        SingleInstance instance(AutoSavePath(), InstanceFolder());
        if (instance.role() == SingleInstance::Role::Second) {
            if (const int code = HandOverToFirstStart(instance, options.files); code >= 0) return code;
        }
        Application->CreateForm(frmMain);
        Application->CreateForm(Form2);
        frmMain->ApplyStartOptions(options);
        // A kiosk start plays as soon as its window is up: libmpv and its libraries load while
        // the window manager shows the window, instead of after. Not before the forms are made:
        // a load holds up every other load and new thread of the process until it is done, and
        // the forms' creation has some (they waited for the whole of it).
        if (options.play) LoadMpvLibraryInBackground();
        // From here on the signals close the program as a close of its window does.
        TerminationSignals terminationSignals;
        QObject::connect(&terminationSignals, &TerminationSignals::requested, &app, [] { frmMain->CloseUnattended(); });
        instance.deliverTo([](const std::vector<QByteArray>& files) { frmMain->FilesFromSecondStart(files); });
        Application->Run();
    } catch (const EHalt& halt) {
        return halt.exitCode;
    } catch (const std::exception& error) {
        Application->ShowException(error);
    }
    return 0;
}
