// The functions of libmpv's client API, forwarding through a table that dlopen and dlsym fill
// on first use (see MpvLibrary.h). Each definition has the signature that <mpv/client.h>
// declares, so the compiler holds the two together; a function of libmpv that is used without
// an entry here fails to link, as the program does not link libmpv itself.
#include "MpvLibrary.h"

#include <mpv/client.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
// The functions of the client API that the program uses, written once and expanded below into
// the table, its binding and the forwarders (as SDL lists the X functions it loads). Each row:
// the result, the name, the parameters, the arguments as passed on, and what the function
// gives when the library or the function is not there (nothing, for a function without a
// result). A function that is not listed here fails to link where it is used.
#define ZK_MPV_FUNCTIONS(X)                                                                                            \
    X(unsigned long, mpv_client_api_version, (void), (), 0UL)                                                          \
    X(const char*, mpv_error_string, (int error), (error), "libmpv is not loaded")                                     \
    X(void, mpv_free, (void* data), (data), )                                                                          \
    X(mpv_handle*, mpv_create, (void), (), nullptr)                                                                    \
    X(int, mpv_initialize, (mpv_handle * ctx), (ctx), kMissing)                                                        \
    X(void, mpv_terminate_destroy, (mpv_handle * ctx), (ctx), )                                                        \
    X(void, mpv_free_node_contents, (mpv_node * node), (node), )                                                       \
    X(int, mpv_set_option, (mpv_handle * ctx, const char* name, mpv_format format, void* data),                        \
      (ctx, name, format, data), kMissing)                                                                             \
    X(int, mpv_set_option_string, (mpv_handle * ctx, const char* name, const char* data), (ctx, name, data), kMissing) \
    X(int, mpv_command, (mpv_handle * ctx, const char** args), (ctx, args), kMissing)                                  \
    X(int, mpv_command_ret, (mpv_handle * ctx, const char** args, mpv_node* result), (ctx, args, result), kMissing)    \
    X(int, mpv_command_node, (mpv_handle * ctx, mpv_node * args, mpv_node * result), (ctx, args, result), kMissing)    \
    X(int, mpv_set_property_string, (mpv_handle * ctx, const char* name, const char* data), (ctx, name, data),         \
      kMissing)                                                                                                        \
    X(int, mpv_get_property, (mpv_handle * ctx, const char* name, mpv_format format, void* data),                      \
      (ctx, name, format, data), kMissing)                                                                             \
    X(char*, mpv_get_property_string, (mpv_handle * ctx, const char* name), (ctx, name), nullptr)                      \
    X(int, mpv_observe_property, (mpv_handle * mpv, uint64_t reply_userdata, const char* name, mpv_format format),     \
      (mpv, reply_userdata, name, format), kMissing)                                                                   \
    X(int, mpv_request_log_messages, (mpv_handle * ctx, const char* min_level), (ctx, min_level), kMissing)            \
    X(int, mpv_hook_add, (mpv_handle * ctx, uint64_t reply_userdata, const char* name, int priority),                  \
      (ctx, reply_userdata, name, priority), kMissing)                                                                 \
    X(int, mpv_hook_continue, (mpv_handle * ctx, uint64_t id), (ctx, id), kMissing)                                    \
    /* Without the library there is no core to wait for: it has shut down. */                                          \
    X(mpv_event*, mpv_wait_event, (mpv_handle * ctx, double timeout), (ctx, timeout), &shutdownEvent)                  \
    X(void, mpv_set_wakeup_callback, (mpv_handle * ctx, void (*cb)(void* d), void* d), (ctx, cb, d), )

// What a function that fails without the library gives.
constexpr int kMissing = MPV_ERROR_NOT_IMPLEMENTED;
mpv_event shutdownEvent{MPV_EVENT_SHUTDOWN, 0, 0, nullptr};

// One entry per function, named as it is, null until bound.
struct MpvFunctions {
#define ZK_MPV_ENTRY(result, name, parameters, arguments, otherwise) decltype(::name)* name = nullptr;
    ZK_MPV_FUNCTIONS(ZK_MPV_ENTRY)
#undef ZK_MPV_ENTRY
};

MpvFunctions bindAll(void* library) {
    MpvFunctions f;
#define ZK_MPV_BIND(result, name, parameters, arguments, otherwise) \
    f.name = reinterpret_cast<decltype(f.name)>(dlsym(library, #name));
    ZK_MPV_FUNCTIONS(ZK_MPV_BIND)
#undef ZK_MPV_BIND
    return f;
}

// The process-wide state of the library: it is loaded once for the whole process, as a library
// linked at start would be.
struct MpvLibraryState {
    std::mutex loading;      // held while dlopen runs, so a second caller waits for the first
    MpvFunctions functions;  // written once, under `loading`, before `loaded` is set
    std::atomic<const MpvFunctions*> loaded{nullptr};
    std::once_flag preloadStarted;
    // Declared last, so it is joined first when the process ends: a load still under way
    // finishes before the rest of this goes.
    std::jthread preloader;
};

MpvLibraryState& state() {
    static MpvLibraryState library;
    return library;
}

// The table, loading the library if nobody has yet; null when it cannot be loaded.
const MpvFunctions* functions() {
    MpvLibraryState& library = state();
    if (const MpvFunctions* table = library.loaded.load(std::memory_order_acquire)) return table;
    const std::lock_guard lock(library.loading);
    if (const MpvFunctions* table = library.loaded.load(std::memory_order_relaxed)) return table;
    // Loaded for good: the library is never closed. libmpv and its decoders and outputs keep
    // threads and process-wide state, and the leak checker names third-party leaks by their
    // library, which must still be mapped when the process ends.
    void* handle = dlopen(kMpvLibraryFile, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        std::fprintf(stderr, "zukineo: mpv: cannot load %s\n", why != nullptr ? why : kMpvLibraryFile);
        return nullptr;
    }
    MpvFunctions bound = bindAll(handle);
    constexpr unsigned long kMajor = MPV_CLIENT_API_VERSION >> 16;
    if (bound.mpv_create == nullptr || bound.mpv_client_api_version == nullptr ||
        bound.mpv_client_api_version() >> 16 != kMajor) {
        std::fprintf(stderr, "zukineo: mpv: %s is not the client API %lu we were built for\n", kMpvLibraryFile, kMajor);
        return nullptr;
    }
    library.functions = bound;
    library.loaded.store(&library.functions, std::memory_order_release);
    return &library.functions;
}

}  // namespace

bool LoadMpvLibrary() { return functions() != nullptr; }

bool MpvLibraryLoaded() { return state().loaded.load(std::memory_order_acquire) != nullptr; }

void MpvHandleDeleter::operator()(mpv_handle* handle) const {
    mpv_set_wakeup_callback(handle, nullptr, nullptr);
    mpv_terminate_destroy(handle);
}

void LoadMpvLibraryInBackground() {
    MpvLibraryState& library = state();
    std::call_once(library.preloadStarted, [&library] {
        try {
            library.preloader = std::jthread([] { LoadMpvLibrary(); });
        } catch (const std::system_error&) {
            // No thread to be had: the first use loads the library instead.
        }
    });
}

// Each forwarder has the signature that <mpv/client.h> declares, so the compiler holds the list
// and the header together.
extern "C" {
#define ZK_MPV_FORWARD(result, name, parameters, arguments, otherwise)    \
    result name parameters {                                              \
        const MpvFunctions* table = functions();                          \
        if (table == nullptr || table->name == nullptr) return otherwise; \
        return table->name arguments;                                     \
    }
ZK_MPV_FUNCTIONS(ZK_MPV_FORWARD)
#undef ZK_MPV_FORWARD
}
