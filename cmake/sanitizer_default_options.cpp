// Linked into every program of the sanitizer tree: defaults its sanitizers read before
// ASAN_OPTIONS, which can still override them.
//
// intercept_tls_get_addr=0: GCC 12's sanitizer runtime guesses that a dynamic TLS block (the
// ones dlopen'ed libraries such as Mesa's driver, Qt's plugins and GLib's modules get) starts
// with an old glibc header whenever its address is 16 bytes past a page boundary, and records the
// two words before it as the block's range. With today's glibc that is a coincidence of where
// malloc put the block, the recorded range is garbage, and LeakSanitizer's tracer dies scanning
// it at exit ("Tracer caught signal 11"), failing a test that passed. Not intercepting the call
// skips the guess; dynamic TLS is then not scanned for pointers, which only matters for a block
// reachable from nowhere else.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
