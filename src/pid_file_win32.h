// What the pid file on Windows names its lock after, for the tests that hold
// that lock as another process would.
#pragma once

#include <string>

// The name (without "Global\" or "Local\") of the mutex that starts with
// that pid file wait on: the same for every spelling of the file; empty,
// with the error left as the last one, when its folder cannot be opened.
std::wstring PidFileLockName(const std::string& path);
