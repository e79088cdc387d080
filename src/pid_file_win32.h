// Where the pid file on Windows keeps its lock, for the tests that hold
// that lock as another process would.
#pragma once

#include <string>

// The lock file beside the pid file: the same file for every spelling of it.
std::wstring PidFileLockPath(const std::string& path);
