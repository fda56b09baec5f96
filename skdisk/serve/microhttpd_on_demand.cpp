// libmicrohttpd's calls that the server makes, bound to the shared library
// when serve first starts a daemon rather than when skdisk starts: linked
// in, it and GnuTLS beneath it cost every verb about 1.5 ms at start-up.
// Each function here has libmicrohttpd's own signature and forwards to it.
#include <dlfcn.h>
#include <microhttpd.h>

#include <cstdarg>
#include <cstdio>

namespace {

// The handle is not closed anywhere, so the function pointers taken from it stay valid until the
// process ends.
struct Library {
  void* handle = nullptr;
  template <typename F>
  F bind(const char* name) const {
    // Looking the name up through the handle searches the library and what it depends on, so it
    // finds the real function and not the one of the same name defined here.
    return handle ? reinterpret_cast<F>(::dlsym(handle, name)) : nullptr;
  }
};

const Library& library() {
  // Initialising a local static is thread-safe and happens once, so concurrent first calls share
  // one load. A failed load is remembered as well: the message is printed once and later lookups
  // give null.
  static const Library kLoaded = [] {
    Library l;
    l.handle = ::dlopen("libmicrohttpd.so.12", RTLD_NOW | RTLD_LOCAL);
    if (!l.handle)
      std::fprintf(stderr, "skdisk: serve needs libmicrohttpd (Debian: libmicrohttpd12): %s\n", ::dlerror());
    return l;
  }();
  return kLoaded;
}

template <typename F>
F bound(const char* name) {
  // dlsym returns a data pointer that is reinterpreted as a function pointer, which needs both to
  // have the same size.
  static_assert(sizeof(F) == sizeof(void*));
  return library().bind<F>(name);
}

}  // namespace

extern "C" {

MHD_Daemon* MHD_start_daemon(unsigned int flags, uint16_t port, MHD_AcceptPolicyCallback apc, void* apc_cls,
                             MHD_AccessHandlerCallback dh, void* dh_cls, ...) {
  using StartVa = MHD_Daemon* (*)(unsigned int, uint16_t, MHD_AcceptPolicyCallback, void*, MHD_AccessHandlerCallback,
                                  void*, va_list);
  // Variable arguments cannot be passed on to another variadic function, so the call goes to the
  // library's variant that takes a va_list.
  static const auto kStart = bound<StartVa>("MHD_start_daemon_va");
  // Null is also what the library returns for a daemon that did not start, so the caller handles a
  // failed load on the same path.
  if (!kStart) return nullptr;
  va_list options;
  va_start(options, dh_cls);
  MHD_Daemon* daemon = kStart(flags, port, apc, apc_cls, dh, dh_cls, options);
  va_end(options);
  return daemon;
}

// This and the functions below call through the pointer without testing it. They rely on
// MHD_start_daemon having succeeded: they need a daemon, or are used while a request is being
// served, and by then the library is loaded.
MHD_socket MHD_quiesce_daemon(MHD_Daemon* daemon) {
  static const auto kCall = bound<MHD_socket (*)(MHD_Daemon*)>("MHD_quiesce_daemon");
  return kCall(daemon);
}

void MHD_stop_daemon(MHD_Daemon* daemon) {
  static const auto kCall = bound<void (*)(MHD_Daemon*)>("MHD_stop_daemon");
  kCall(daemon);
}

// The server asks only for infos that take no further argument.
const union MHD_ConnectionInfo* MHD_get_connection_info(MHD_Connection* connection, MHD_ConnectionInfoType info_type,
                                                        ...) {
  // Each forwarder keeps its pointer in a static of its own, so the name is looked up on the first
  // call and later calls cost only the jump.
  static const auto kCall = bound<const union MHD_ConnectionInfo* (*)(MHD_Connection*, MHD_ConnectionInfoType, ...)>(
      "MHD_get_connection_info");
  return kCall(connection, info_type);
}

// The iterator is called from inside this call and may be null, in which case the result is just
// the count.
int MHD_get_connection_values(MHD_Connection* connection, MHD_ValueKind kind, MHD_KeyValueIterator iterator,
                              void* iterator_cls) {
  static const auto kCall =
      bound<int (*)(MHD_Connection*, MHD_ValueKind, MHD_KeyValueIterator, void*)>("MHD_get_connection_values");
  return kCall(connection, kind, iterator, iterator_cls);
}

const char* MHD_lookup_connection_value(MHD_Connection* connection, MHD_ValueKind kind, const char* key) {
  static const auto kCall =
      bound<const char* (*)(MHD_Connection*, MHD_ValueKind, const char*)>("MHD_lookup_connection_value");
  return kCall(connection, kind, key);
}

MHD_Response* MHD_create_response_from_fd(size_t size, int fd) {
  static const auto kCall = bound<MHD_Response* (*)(size_t, int)>("MHD_create_response_from_fd");
  return kCall(size, fd);
}

// The free callback passes through unchanged, so the library calls it directly when the response
// is destroyed.
MHD_Response* MHD_create_response_from_buffer_with_free_callback_cls(size_t size, void* buffer,
                                                                     MHD_ContentReaderFreeCallback free_callback,
                                                                     void* free_callback_cls) {
  static const auto kCall = bound<MHD_Response* (*)(size_t, void*, MHD_ContentReaderFreeCallback, void*)>(
      "MHD_create_response_from_buffer_with_free_callback_cls");
  return kCall(size, buffer, free_callback, free_callback_cls);
}

MHD_Result MHD_add_response_header(MHD_Response* response, const char* header, const char* content) {
  static const auto kCall = bound<MHD_Result (*)(MHD_Response*, const char*, const char*)>("MHD_add_response_header");
  return kCall(response, header, content);
}

MHD_Result MHD_queue_response(MHD_Connection* connection, unsigned int status_code, MHD_Response* response) {
  static const auto kCall = bound<MHD_Result (*)(MHD_Connection*, unsigned int, MHD_Response*)>("MHD_queue_response");
  return kCall(connection, status_code, response);
}

void MHD_destroy_response(MHD_Response* response) {
  static const auto kCall = bound<void (*)(MHD_Response*)>("MHD_destroy_response");
  kCall(response);
}

}  // extern "C"
