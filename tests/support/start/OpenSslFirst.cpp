// Starts OpenSSL in every test program before any library can, with its exit-time cleanup off, as
// the program has it (platform/core/Md5.cpp).
//
// Test programs load the stand-in venue's HTTP library, whose own initialiser starts OpenSSL
// with the cleanup on; a library's initialiser runs before any of the program's, so the
// platform's start without it came too late. At exit the cleanup then freed OpenSSL's tables
// while a worker the tests left running (the image cache's disk queue hashing a file name) could
// still be using them. Waiting for every such worker at exit would need a bound, and a loaded
// machine outlasts any bound; with no cleanup there is nothing to race. Only the program's
// pre-initialisation array runs before the libraries' initialisers, so the start is put there.
// This file is linked into each program as an object: as a member of the support library it
// would be left out, since nothing refers to it.

#include <openssl/crypto.h>

#include <cstdlib>
#include <unistd.h>

extern "C" char** environ;

namespace {

// The test of this start asks for a report at the very end of the process.
constexpr const char kReportVariable[] = "KT_TEST_REPORT_OPENSSL_AT_EXIT";

// Exits with 70 while OpenSSL still runs, 71 once its cleanup has stopped it. Registered before
// any library can register the cleanup, it runs after it.
void reportOpenSslAtExit() {
  ::_exit(OPENSSL_init_crypto(0, nullptr) == 1 ? 70 : 71);
}

void startOpenSsl(int, char**, char** env) {
  // The C library sets environ in its own initialiser, later than this; OpenSSL reads the
  // environment as it starts (OPENSSL_ia32cap), so it gets the same value here first.
  if (!environ) environ = env;
  if (std::getenv(kReportVariable)) std::atexit(reportOpenSslAtExit);
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace

// After the sanitizer runtime's own entry, which its compiler driver links in ahead of every
// object of the program.
__attribute__((section(".preinit_array"), used)) static void (*ktStartOpenSsl)(int, char**, char**) = startOpenSsl;
