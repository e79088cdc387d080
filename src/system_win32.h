// What the Windows start hands down to the program, apart from the start
// itself, so that it can be checked on its own: Wine hands down every
// inheritable handle whatever the start-up record lists, so only the list
// itself shows what Windows would hand down. And the one conversion of the
// narrow API's text that the Windows files share.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The text in the wide API's characters, read in the narrow API's code page.
std::wstring Widened(const std::string& text);

// The program's standard handles, where ravlo sets them: the null device for
// input, the logs for output and error (the same log may take both).
struct StandardHandles {
    HANDLE input = nullptr;
    HANDLE output = nullptr;  // none: the console's own, if it has one
    HANDLE error = nullptr;
};

// Every handle the program inherits, for the start-up record's handle list:
// the input first, then each log once; nothing else.
std::vector<HANDLE> InheritedHandles(const StandardHandles& handles);
