// Entry point of the Windows test programs: a crash fails the test instead of opening a dialog.
#include <windows.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Under Wine and on a build machine nobody is there to dismiss an error box; without these
  // flags a crashing or missing-file test would hang until ctest's time limit.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
