// The zukineo executable: it catches the termination signals, then loads the program (the module
// zukineo-program.so, beside it or in ../libexec/zukineo/) and runs it. It uses the C library
// alone, so the system starts it within a millisecond, where the program itself, with the
// libraries of Qt and mpv, takes tens of milliseconds to load: a logout, a service manager or
// Ctrl+C in that time now ends the start with exit code 0, as it does until the window exists,
// instead of killing it.
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

// Async-signal-safe: nothing has been shown or written yet.
extern "C" void endAtOnce(int) { _exit(0); }

void catchTerminationSignals() {
    const int signals[] = {SIGTERM, SIGHUP, SIGINT};
    for (const int number : signals) {
        struct sigaction current {};
        sigaction(number, nullptr, &current);
        // One the process ignores (SIGHUP under nohup) stays ignored.
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction ours {};
        ours.sa_handler = endAtOnce;
        ours.sa_flags = SA_RESTART;
        sigemptyset(&ours.sa_mask);
        for (const int other : signals) sigaddset(&ours.sa_mask, other);
        sigaction(number, &ours, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    catchTerminationSignals();

    char executable[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    char* slash = length > 0 ? strrchr(executable, '/') : nullptr;
    if (slash == nullptr) {
        fputs("zukineo: cannot tell where the program lies (/proc/self/exe)\n", stderr);
        return 1;
    }
    slash[1] = '\0';
    const char* const places[] = {"zukineo-program.so", "../libexec/zukineo/zukineo-program.so"};
    for (const char* place : places) {
        char module[PATH_MAX];
        if (snprintf(module, sizeof module, "%s%s", executable, place) >= static_cast<int>(sizeof module)) continue;
        if (access(module, F_OK) != 0) continue;
        void* program = dlopen(module, RTLD_NOW | RTLD_LOCAL);
        if (program == nullptr) {
            fprintf(stderr, "zukineo: %s\n", dlerror());
            return 1;
        }
        auto* entry = reinterpret_cast<int (*)(int, char**)>(dlsym(program, "ZukineoMain"));
        if (entry == nullptr) {
            fprintf(stderr, "zukineo: %s\n", dlerror());
            return 1;
        }
        return entry(argc, argv);
    }
    fprintf(stderr, "zukineo: the program (zukineo-program.so) is neither beside %s nor in ../libexec/zukineo/\n",
            executable);
    return 1;
}
