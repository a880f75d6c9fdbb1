// The stand-in venue's HTTP library starts OpenSSL from its own initialiser, with OpenSSL's
// exit-time cleanup on. Every test program starts it earlier, without that cleanup (the test
// support's start), so a worker still hashing while the program exits finds OpenSSL whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern "C" char** environ;

namespace {

TEST(OpenSslStart, OpenSslIsNeverCleanedUpAtTheEndOfATestProgram) {
  // This program once more, running no test, asked to report at its very end whether OpenSSL
  // still runs (70) or has been cleaned up (71).
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) variables.emplace_back(*e);
  variables.emplace_back("KT_TEST_REPORT_OPENSSL_AT_EXIT=1");
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  std::string noTests = "--gtest_filter=-*";
  char* argv[] = {program.data(), noTests.data(), nullptr};

  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &quiet, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 70) << "71: cleaned up; 0: no report, the start is not in the program";
}

}  // namespace
