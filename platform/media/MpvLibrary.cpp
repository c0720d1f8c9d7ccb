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
#include <type_traits>

namespace {
// One entry per function of the client API, named as it is, null until bound.
struct MpvFunctions {
    decltype(::mpv_client_api_version)* mpv_client_api_version = nullptr;
    decltype(::mpv_error_string)* mpv_error_string = nullptr;
    decltype(::mpv_free)* mpv_free = nullptr;
    decltype(::mpv_client_name)* mpv_client_name = nullptr;
    decltype(::mpv_client_id)* mpv_client_id = nullptr;
    decltype(::mpv_create)* mpv_create = nullptr;
    decltype(::mpv_initialize)* mpv_initialize = nullptr;
    decltype(::mpv_destroy)* mpv_destroy = nullptr;
    decltype(::mpv_terminate_destroy)* mpv_terminate_destroy = nullptr;
    decltype(::mpv_create_client)* mpv_create_client = nullptr;
    decltype(::mpv_create_weak_client)* mpv_create_weak_client = nullptr;
    decltype(::mpv_load_config_file)* mpv_load_config_file = nullptr;
    decltype(::mpv_get_time_us)* mpv_get_time_us = nullptr;
    decltype(::mpv_free_node_contents)* mpv_free_node_contents = nullptr;
    decltype(::mpv_set_option)* mpv_set_option = nullptr;
    decltype(::mpv_set_option_string)* mpv_set_option_string = nullptr;
    decltype(::mpv_command)* mpv_command = nullptr;
    decltype(::mpv_command_node)* mpv_command_node = nullptr;
    decltype(::mpv_command_ret)* mpv_command_ret = nullptr;
    decltype(::mpv_command_string)* mpv_command_string = nullptr;
    decltype(::mpv_command_async)* mpv_command_async = nullptr;
    decltype(::mpv_command_node_async)* mpv_command_node_async = nullptr;
    decltype(::mpv_abort_async_command)* mpv_abort_async_command = nullptr;
    decltype(::mpv_set_property)* mpv_set_property = nullptr;
    decltype(::mpv_set_property_string)* mpv_set_property_string = nullptr;
    decltype(::mpv_set_property_async)* mpv_set_property_async = nullptr;
    decltype(::mpv_get_property)* mpv_get_property = nullptr;
    decltype(::mpv_get_property_string)* mpv_get_property_string = nullptr;
    decltype(::mpv_get_property_osd_string)* mpv_get_property_osd_string = nullptr;
    decltype(::mpv_get_property_async)* mpv_get_property_async = nullptr;
    decltype(::mpv_observe_property)* mpv_observe_property = nullptr;
    decltype(::mpv_unobserve_property)* mpv_unobserve_property = nullptr;
    decltype(::mpv_event_name)* mpv_event_name = nullptr;
    decltype(::mpv_event_to_node)* mpv_event_to_node = nullptr;
    decltype(::mpv_request_event)* mpv_request_event = nullptr;
    decltype(::mpv_request_log_messages)* mpv_request_log_messages = nullptr;
    decltype(::mpv_wait_event)* mpv_wait_event = nullptr;
    decltype(::mpv_wakeup)* mpv_wakeup = nullptr;
    decltype(::mpv_set_wakeup_callback)* mpv_set_wakeup_callback = nullptr;
    decltype(::mpv_wait_async_requests)* mpv_wait_async_requests = nullptr;
    decltype(::mpv_hook_add)* mpv_hook_add = nullptr;
    decltype(::mpv_hook_continue)* mpv_hook_continue = nullptr;
    decltype(::mpv_get_wakeup_pipe)* mpv_get_wakeup_pipe = nullptr;
};

template <typename Function>
void bind(void* library, const char* name, Function*& slot) {
    slot = reinterpret_cast<Function*>(dlsym(library, name));
}

MpvFunctions bindAll(void* library) {
    MpvFunctions f;
    bind(library, "mpv_client_api_version", f.mpv_client_api_version);
    bind(library, "mpv_error_string", f.mpv_error_string);
    bind(library, "mpv_free", f.mpv_free);
    bind(library, "mpv_client_name", f.mpv_client_name);
    bind(library, "mpv_client_id", f.mpv_client_id);
    bind(library, "mpv_create", f.mpv_create);
    bind(library, "mpv_initialize", f.mpv_initialize);
    bind(library, "mpv_destroy", f.mpv_destroy);
    bind(library, "mpv_terminate_destroy", f.mpv_terminate_destroy);
    bind(library, "mpv_create_client", f.mpv_create_client);
    bind(library, "mpv_create_weak_client", f.mpv_create_weak_client);
    bind(library, "mpv_load_config_file", f.mpv_load_config_file);
    bind(library, "mpv_get_time_us", f.mpv_get_time_us);
    bind(library, "mpv_free_node_contents", f.mpv_free_node_contents);
    bind(library, "mpv_set_option", f.mpv_set_option);
    bind(library, "mpv_set_option_string", f.mpv_set_option_string);
    bind(library, "mpv_command", f.mpv_command);
    bind(library, "mpv_command_node", f.mpv_command_node);
    bind(library, "mpv_command_ret", f.mpv_command_ret);
    bind(library, "mpv_command_string", f.mpv_command_string);
    bind(library, "mpv_command_async", f.mpv_command_async);
    bind(library, "mpv_command_node_async", f.mpv_command_node_async);
    bind(library, "mpv_abort_async_command", f.mpv_abort_async_command);
    bind(library, "mpv_set_property", f.mpv_set_property);
    bind(library, "mpv_set_property_string", f.mpv_set_property_string);
    bind(library, "mpv_set_property_async", f.mpv_set_property_async);
    bind(library, "mpv_get_property", f.mpv_get_property);
    bind(library, "mpv_get_property_string", f.mpv_get_property_string);
    bind(library, "mpv_get_property_osd_string", f.mpv_get_property_osd_string);
    bind(library, "mpv_get_property_async", f.mpv_get_property_async);
    bind(library, "mpv_observe_property", f.mpv_observe_property);
    bind(library, "mpv_unobserve_property", f.mpv_unobserve_property);
    bind(library, "mpv_event_name", f.mpv_event_name);
    bind(library, "mpv_event_to_node", f.mpv_event_to_node);
    bind(library, "mpv_request_event", f.mpv_request_event);
    bind(library, "mpv_request_log_messages", f.mpv_request_log_messages);
    bind(library, "mpv_wait_event", f.mpv_wait_event);
    bind(library, "mpv_wakeup", f.mpv_wakeup);
    bind(library, "mpv_set_wakeup_callback", f.mpv_set_wakeup_callback);
    bind(library, "mpv_wait_async_requests", f.mpv_wait_async_requests);
    bind(library, "mpv_hook_add", f.mpv_hook_add);
    bind(library, "mpv_hook_continue", f.mpv_hook_continue);
    bind(library, "mpv_get_wakeup_pipe", f.mpv_get_wakeup_pipe);
    return f;
}

// The process-wide state of the library: it is loaded once for the whole process, as a library
// linked at start would be.
struct MpvLibraryState {
    std::mutex loading;  // held while dlopen runs, so a second caller waits for the first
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

// Calls the library's function in `slot`, or gives `otherwise` when the library or that
// function is not there.
template <typename Result, typename... Parameters, typename... Arguments>
Result call(Result (*MpvFunctions::*slot)(Parameters...), std::type_identity_t<Result> otherwise,
            Arguments... arguments) {
    const MpvFunctions* table = functions();
    if (table == nullptr || table->*slot == nullptr) return otherwise;
    return (table->*slot)(arguments...);
}

template <typename... Parameters, typename... Arguments>
void callVoid(void (*MpvFunctions::*slot)(Parameters...), Arguments... arguments) {
    const MpvFunctions* table = functions();
    if (table != nullptr && table->*slot != nullptr) (table->*slot)(arguments...);
}

// What a function that fails without the library gives.
constexpr int kMissing = MPV_ERROR_NOT_IMPLEMENTED;
mpv_event shutdownEvent{MPV_EVENT_SHUTDOWN, 0, 0, nullptr};
}  // namespace

bool LoadMpvLibrary() { return functions() != nullptr; }

bool MpvLibraryLoaded() { return state().loaded.load(std::memory_order_acquire) != nullptr; }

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

extern "C" {
unsigned long mpv_client_api_version(void) { return call(&MpvFunctions::mpv_client_api_version, 0UL); }
const char* mpv_error_string(int error) {
    return call(&MpvFunctions::mpv_error_string, "libmpv is not loaded", error);
}
void mpv_free(void* data) { callVoid(&MpvFunctions::mpv_free, data); }
const char* mpv_client_name(mpv_handle* ctx) { return call(&MpvFunctions::mpv_client_name, "", ctx); }
int64_t mpv_client_id(mpv_handle* ctx) { return call(&MpvFunctions::mpv_client_id, int64_t{-1}, ctx); }
mpv_handle* mpv_create(void) { return call(&MpvFunctions::mpv_create, nullptr); }
int mpv_initialize(mpv_handle* ctx) { return call(&MpvFunctions::mpv_initialize, kMissing, ctx); }
void mpv_destroy(mpv_handle* ctx) { callVoid(&MpvFunctions::mpv_destroy, ctx); }
void mpv_terminate_destroy(mpv_handle* ctx) { callVoid(&MpvFunctions::mpv_terminate_destroy, ctx); }
mpv_handle* mpv_create_client(mpv_handle* ctx, const char* name) {
    return call(&MpvFunctions::mpv_create_client, nullptr, ctx, name);
}
mpv_handle* mpv_create_weak_client(mpv_handle* ctx, const char* name) {
    return call(&MpvFunctions::mpv_create_weak_client, nullptr, ctx, name);
}
int mpv_load_config_file(mpv_handle* ctx, const char* filename) {
    return call(&MpvFunctions::mpv_load_config_file, kMissing, ctx, filename);
}
int64_t mpv_get_time_us(mpv_handle* ctx) { return call(&MpvFunctions::mpv_get_time_us, int64_t{0}, ctx); }
void mpv_free_node_contents(mpv_node* node) { callVoid(&MpvFunctions::mpv_free_node_contents, node); }
int mpv_set_option(mpv_handle* ctx, const char* name, mpv_format format, void* data) {
    return call(&MpvFunctions::mpv_set_option, kMissing, ctx, name, format, data);
}
int mpv_set_option_string(mpv_handle* ctx, const char* name, const char* data) {
    return call(&MpvFunctions::mpv_set_option_string, kMissing, ctx, name, data);
}
int mpv_command(mpv_handle* ctx, const char** args) { return call(&MpvFunctions::mpv_command, kMissing, ctx, args); }
int mpv_command_node(mpv_handle* ctx, mpv_node* args, mpv_node* result) {
    return call(&MpvFunctions::mpv_command_node, kMissing, ctx, args, result);
}
int mpv_command_ret(mpv_handle* ctx, const char** args, mpv_node* result) {
    return call(&MpvFunctions::mpv_command_ret, kMissing, ctx, args, result);
}
int mpv_command_string(mpv_handle* ctx, const char* args) {
    return call(&MpvFunctions::mpv_command_string, kMissing, ctx, args);
}
int mpv_command_async(mpv_handle* ctx, uint64_t reply_userdata, const char** args) {
    return call(&MpvFunctions::mpv_command_async, kMissing, ctx, reply_userdata, args);
}
int mpv_command_node_async(mpv_handle* ctx, uint64_t reply_userdata, mpv_node* args) {
    return call(&MpvFunctions::mpv_command_node_async, kMissing, ctx, reply_userdata, args);
}
void mpv_abort_async_command(mpv_handle* ctx, uint64_t reply_userdata) {
    callVoid(&MpvFunctions::mpv_abort_async_command, ctx, reply_userdata);
}
int mpv_set_property(mpv_handle* ctx, const char* name, mpv_format format, void* data) {
    return call(&MpvFunctions::mpv_set_property, kMissing, ctx, name, format, data);
}
int mpv_set_property_string(mpv_handle* ctx, const char* name, const char* data) {
    return call(&MpvFunctions::mpv_set_property_string, kMissing, ctx, name, data);
}
int mpv_set_property_async(mpv_handle* ctx, uint64_t reply_userdata, const char* name, mpv_format format,
                           void* data) {
    return call(&MpvFunctions::mpv_set_property_async, kMissing, ctx, reply_userdata, name, format, data);
}
int mpv_get_property(mpv_handle* ctx, const char* name, mpv_format format, void* data) {
    return call(&MpvFunctions::mpv_get_property, kMissing, ctx, name, format, data);
}
char* mpv_get_property_string(mpv_handle* ctx, const char* name) {
    return call(&MpvFunctions::mpv_get_property_string, nullptr, ctx, name);
}
char* mpv_get_property_osd_string(mpv_handle* ctx, const char* name) {
    return call(&MpvFunctions::mpv_get_property_osd_string, nullptr, ctx, name);
}
int mpv_get_property_async(mpv_handle* ctx, uint64_t reply_userdata, const char* name, mpv_format format) {
    return call(&MpvFunctions::mpv_get_property_async, kMissing, ctx, reply_userdata, name, format);
}
int mpv_observe_property(mpv_handle* mpv, uint64_t reply_userdata, const char* name, mpv_format format) {
    return call(&MpvFunctions::mpv_observe_property, kMissing, mpv, reply_userdata, name, format);
}
int mpv_unobserve_property(mpv_handle* mpv, uint64_t registered_reply_userdata) {
    return call(&MpvFunctions::mpv_unobserve_property, kMissing, mpv, registered_reply_userdata);
}
const char* mpv_event_name(mpv_event_id event) { return call(&MpvFunctions::mpv_event_name, nullptr, event); }
int mpv_event_to_node(mpv_node* dst, mpv_event* src) {
    return call(&MpvFunctions::mpv_event_to_node, kMissing, dst, src);
}
int mpv_request_event(mpv_handle* ctx, mpv_event_id event, int enable) {
    return call(&MpvFunctions::mpv_request_event, kMissing, ctx, event, enable);
}
int mpv_request_log_messages(mpv_handle* ctx, const char* min_level) {
    return call(&MpvFunctions::mpv_request_log_messages, kMissing, ctx, min_level);
}
// Without the library there is no core to wait for: it has shut down.
mpv_event* mpv_wait_event(mpv_handle* ctx, double timeout) {
    return call(&MpvFunctions::mpv_wait_event, &shutdownEvent, ctx, timeout);
}
void mpv_wakeup(mpv_handle* ctx) { callVoid(&MpvFunctions::mpv_wakeup, ctx); }
void mpv_set_wakeup_callback(mpv_handle* ctx, void (*cb)(void* d), void* d) {
    callVoid(&MpvFunctions::mpv_set_wakeup_callback, ctx, cb, d);
}
void mpv_wait_async_requests(mpv_handle* ctx) { callVoid(&MpvFunctions::mpv_wait_async_requests, ctx); }
int mpv_hook_add(mpv_handle* ctx, uint64_t reply_userdata, const char* name, int priority) {
    return call(&MpvFunctions::mpv_hook_add, kMissing, ctx, reply_userdata, name, priority);
}
int mpv_hook_continue(mpv_handle* ctx, uint64_t id) { return call(&MpvFunctions::mpv_hook_continue, kMissing, ctx, id); }
int mpv_get_wakeup_pipe(mpv_handle* ctx) { return call(&MpvFunctions::mpv_get_wakeup_pipe, -1, ctx); }
}
