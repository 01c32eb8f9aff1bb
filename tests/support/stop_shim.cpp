// SPDX-License-Identifier: GPL-3.0-or-later
// Loaded with LD_PRELOAD into a program under test: the program stops itself
// (SIGSTOP) just before its Nth step on the disk (fsync, linkat, symlinkat,
// renameat, renameat2), N from TIKHOLES_TEST_STOP_AT, so that a test can end
// it there, with any signal, at every such step in turn. Without the
// variable it only passes the calls on.
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

int g_steps = 0;

void Step() {
  static const long stop_at = [] {
    const char* at = getenv("TIKHOLES_TEST_STOP_AT");
    return at != nullptr ? strtol(at, nullptr, 10) : 0L;
  }();
  if (++g_steps == stop_at) raise(SIGSTOP);
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  Step();
  return next(fd);
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
  static const auto next = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
  Step();
  return next(olddirfd, oldpath, newdirfd, newpath, flags);
}

int symlinkat(const char* target, int newdirfd, const char* linkpath) {
  static const auto next = Next<int (*)(const char*, int, const char*)>("symlinkat");
  Step();
  return next(target, newdirfd, linkpath);
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
  static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
  Step();
  return next(olddirfd, oldpath, newdirfd, newpath);
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
              unsigned int flags) {
  static const auto next =
      Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  Step();
  return next(olddirfd, oldpath, newdirfd, newpath, flags);
}

}  // extern "C"
