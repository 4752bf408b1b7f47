// mingw-w64 (winpthread, emulated TLS): libstdc++ runs the destructors of a thread's thread_local
// objects from a winpthread key, and the emulated TLS that holds those objects frees them from
// another key. winpthread calls the keys in the order they were made, and the TLS one comes first
// as soon as any thread_local is used: every thread that ended destroyed its log streams in freed
// memory. Asking libstdc++ for its key before anything else runs (through one registration that
// does nothing) puts the destructors first. Every binary links this component whole.
#if defined(__MINGW32__)
extern "C" int __cxa_thread_atexit(void (*destructor)(void*), void* object, void* module);

namespace {

void doNothingAtThreadExit(void*) {}

__attribute__((constructor(101))) void orderThreadExitDestructors() {
  (void)__cxa_thread_atexit(&doNothingAtThreadExit, nullptr, nullptr);
}

}  // namespace
#endif
