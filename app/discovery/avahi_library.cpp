/*
 * Defines the avahi_* symbols inside the program itself and passes each call on to the same-named
 * function in the client library, opened with dlopen. The load happens at most once and its
 * outcome, good or bad, stays in one function-local static that load_avahi_library and the
 * forwarders share. A forwarder goes through real(), which finds the target with dlsym and ends
 * the process when there is none. load_avahi_library therefore has to succeed before the first
 * avahi_* call is made; it is the one place where a failed load comes back as an ordinary error.
 */
#include "app/discovery/avahi_library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

namespace tavrolin::app {
namespace {

// The client library's run-time name; it brings the common library with it.
constexpr const char* CLIENT_LIBRARY = "libavahi-client.so.3";

// Outcome of the single load attempt: either a handle and an empty error, or a null handle and the
// reason. The handle is not closed anywhere here, which keeps the function pointers cached by the
// forwarders valid until the process ends.
struct Loaded {
    void* handle = nullptr;
    std::string error;
};

// The static is initialised by the first caller; C++ makes other threads that arrive meanwhile
// wait for it. A failure is kept just like a success, so installing the library while the program
// runs has no effect until the next start.
const Loaded& library() {
    static const Loaded loaded = [] {
        Loaded result;
        // RTLD_NOW resolves the library's undefined functions at once, so an incomplete
        // installation fails here with a message instead of in the middle of a later call.
        // RTLD_LOCAL keeps its symbols from being used to resolve libraries loaded afterwards.
        result.handle = dlopen(CLIENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        // dlerror describes the latest failure and clears it, so its text is copied before another
        // dl* call can run.
        if (!result.handle) result.error = std::string("Cannot load the mDNS client library: ") + dlerror();
        return result;
    }();
    return loaded;
}

// The library's own function of that name. Discovery loads the library before its first call;
// a call without it is a fault in the program, not a condition to carry on from.
template <class Function>
Function* real(const char* name) {
    const auto& loaded = library();
    // A lookup through the handle searches the library and its dependencies, which is how
    // functions of the common library, such as avahi_strerror, are found too. A search of the
    // whole program instead could return the forwarder of the same name, which would then call
    // itself.
    void* found = loaded.handle ? dlsym(loaded.handle, name) : nullptr;
    if (!found) {
        // Two cases reach this point: no library, reported with the stored load error, or a
        // library without this function, reported by name. The temporary string lives until the
        // fprintf call has finished, so its c_str() is valid there.
        std::fprintf(stderr, "%s\n", loaded.handle ? (std::string("Missing in ") + CLIENT_LIBRARY + ": " + name).c_str()
                                                   : loaded.error.c_str());
        // The forwarded functions share no return value that could mean "not loaded", and a null
        // target would crash without a word, so the process ends after the message.
        std::abort();
    }
    // POSIX guarantees that a pointer from dlsym survives this cast to a function pointer.
    return reinterpret_cast<Function*>(found);
}

}  // namespace

// Success means that the library is open, not that each function exists in it: a missing one shows
// only when its forwarder is first called.
Result<void> load_avahi_library() {
    if (!library().handle) return fail(library().error);
    return ok();
}

}  // namespace tavrolin::app

// Each forwarder looks its target up once.
#define TAVROLIN_FORWARD(name, ...)                                                            \
    static auto* const target = tavrolin::app::real<decltype(::name)>(#name);                 \
    return target(__VA_ARGS__)

extern "C" {

// How the forwarders work: decltype takes the function type from Avahi's own header, and #name
// turns the same identifier into the lookup text, so the two cannot drift apart. The static
// belongs to the enclosing function, giving each forwarder its own cached pointer. The macro
// expands to two statements, so it has to stand inside the function's braces.
AvahiClient* avahi_client_new(const AvahiPoll* poll, AvahiClientFlags flags, AvahiClientCallback callback,
                              void* userdata, int* error) {
    TAVROLIN_FORWARD(avahi_client_new, poll, flags, callback, userdata, error);
}
// Returning a void call from a void function is valid C++, so the same macro serves these as well.
void avahi_client_free(AvahiClient* client) { TAVROLIN_FORWARD(avahi_client_free, client); }
AvahiClientState avahi_client_get_state(AvahiClient* client) { TAVROLIN_FORWARD(avahi_client_get_state, client); }
int avahi_client_errno(AvahiClient* client) { TAVROLIN_FORWARD(avahi_client_errno, client); }

AvahiServiceBrowser* avahi_service_browser_new(AvahiClient* client, AvahiIfIndex interface, AvahiProtocol protocol,
                                               const char* type, const char* domain, AvahiLookupFlags flags,
                                               AvahiServiceBrowserCallback callback, void* userdata) {
    TAVROLIN_FORWARD(avahi_service_browser_new, client, interface, protocol, type, domain, flags, callback, userdata);
}
AvahiServiceResolver* avahi_service_resolver_new(AvahiClient* client, AvahiIfIndex interface, AvahiProtocol protocol,
                                                 const char* name, const char* type, const char* domain,
                                                 AvahiProtocol aprotocol, AvahiLookupFlags flags,
                                                 AvahiServiceResolverCallback callback, void* userdata) {
    TAVROLIN_FORWARD(avahi_service_resolver_new, client, interface, protocol, name, type, domain, aprotocol, flags,
                     callback, userdata);
}
int avahi_service_resolver_free(AvahiServiceResolver* resolver) {
    TAVROLIN_FORWARD(avahi_service_resolver_free, resolver);
}

AvahiEntryGroup* avahi_entry_group_new(AvahiClient* client, AvahiEntryGroupCallback callback, void* userdata) {
    TAVROLIN_FORWARD(avahi_entry_group_new, client, callback, userdata);
}
int avahi_entry_group_reset(AvahiEntryGroup* group) { TAVROLIN_FORWARD(avahi_entry_group_reset, group); }
int avahi_entry_group_is_empty(AvahiEntryGroup* group) { TAVROLIN_FORWARD(avahi_entry_group_is_empty, group); }
int avahi_entry_group_commit(AvahiEntryGroup* group) { TAVROLIN_FORWARD(avahi_entry_group_commit, group); }
AvahiClient* avahi_entry_group_get_client(AvahiEntryGroup* group) {
    TAVROLIN_FORWARD(avahi_entry_group_get_client, group);
}
// Arguments and result pass through untouched, so who owns `txt` afterwards is decided by Avahi's
// contract alone.
int avahi_entry_group_add_service_strlst(AvahiEntryGroup* group, AvahiIfIndex interface, AvahiProtocol protocol,
                                         AvahiPublishFlags flags, const char* name, const char* type,
                                         const char* domain, const char* host, uint16_t port,
                                         AvahiStringList* txt) {
    TAVROLIN_FORWARD(avahi_entry_group_add_service_strlst, group, interface, protocol, flags, name, type, domain, host,
                     port, txt);
}
int avahi_entry_group_add_address(AvahiEntryGroup* group, AvahiIfIndex interface, AvahiProtocol protocol,
                                  AvahiPublishFlags flags, const char* name, const AvahiAddress* address) {
    TAVROLIN_FORWARD(avahi_entry_group_add_address, group, interface, protocol, flags, name, address);
}

// With no arguments to pass, the macro's variable part is empty and the call becomes target().
AvahiThreadedPoll* avahi_threaded_poll_new(void) { TAVROLIN_FORWARD(avahi_threaded_poll_new); }
void avahi_threaded_poll_free(AvahiThreadedPoll* poll) { TAVROLIN_FORWARD(avahi_threaded_poll_free, poll); }
const AvahiPoll* avahi_threaded_poll_get(AvahiThreadedPoll* poll) { TAVROLIN_FORWARD(avahi_threaded_poll_get, poll); }
int avahi_threaded_poll_start(AvahiThreadedPoll* poll) { TAVROLIN_FORWARD(avahi_threaded_poll_start, poll); }
int avahi_threaded_poll_stop(AvahiThreadedPoll* poll) { TAVROLIN_FORWARD(avahi_threaded_poll_stop, poll); }
void avahi_threaded_poll_lock(AvahiThreadedPoll* poll) { TAVROLIN_FORWARD(avahi_threaded_poll_lock, poll); }
void avahi_threaded_poll_unlock(AvahiThreadedPoll* poll) { TAVROLIN_FORWARD(avahi_threaded_poll_unlock, poll); }

struct timeval* avahi_elapse_time(struct timeval* tv, unsigned ms, unsigned jitter) {
    TAVROLIN_FORWARD(avahi_elapse_time, tv, ms, jitter);
}
// This needs the loaded library as well, so a failed load cannot be worded through it and is
// reported with the dlerror text.
const char* avahi_strerror(int error) { TAVROLIN_FORWARD(avahi_strerror, error); }

AvahiStringList* avahi_string_list_add(AvahiStringList* list, const char* text) {
    TAVROLIN_FORWARD(avahi_string_list_add, list, text);
}
AvahiStringList* avahi_string_list_add_pair_arbitrary(AvahiStringList* list, const char* key, const uint8_t* value,
                                                      size_t size) {
    TAVROLIN_FORWARD(avahi_string_list_add_pair_arbitrary, list, key, value, size);
}
void avahi_string_list_free(AvahiStringList* list) { TAVROLIN_FORWARD(avahi_string_list_free, list); }
AvahiStringList* avahi_string_list_get_next(AvahiStringList* list) {
    TAVROLIN_FORWARD(avahi_string_list_get_next, list);
}
size_t avahi_string_list_get_size(AvahiStringList* list) { TAVROLIN_FORWARD(avahi_string_list_get_size, list); }
uint8_t* avahi_string_list_get_text(AvahiStringList* list) { TAVROLIN_FORWARD(avahi_string_list_get_text, list); }
int avahi_string_list_parse(const void* data, size_t size, AvahiStringList** list) {
    TAVROLIN_FORWARD(avahi_string_list_parse, data, size, list);
}

// Even these plain text checks live in the library: calling one after a failed load aborts like
// any other forwarder.
int avahi_is_valid_service_type_strict(const char* text) {
    TAVROLIN_FORWARD(avahi_is_valid_service_type_strict, text);
}
int avahi_is_valid_service_name(const char* text) { TAVROLIN_FORWARD(avahi_is_valid_service_name, text); }
int avahi_is_valid_fqdn(const char* text) { TAVROLIN_FORWARD(avahi_is_valid_fqdn, text); }
int avahi_is_valid_domain_name(const char* text) { TAVROLIN_FORWARD(avahi_is_valid_domain_name, text); }

}  // extern "C"
