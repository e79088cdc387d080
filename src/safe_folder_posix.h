// Reaching a folder by a path that no other user can redirect (Linux): the
// path is walked one folder at a time, links followed by hand, and a folder
// that another user may change, or a link that another user made where
// others may write, stops the walk, since that user could swap what lies
// below it while ravlo works.
#pragma once

#include <string>
#include <string_view>

struct SafeFolder {
    int folder = -1;  // O_PATH, where the walk got there
    int error = 0;
    std::string unsafe;  // the folder another user may change, where one stopped the walk
    std::string link;    // or another user's link on the path
};

// The folder of a path ("." for a bare name, "/" at the root), and its
// last name, as the walk and the opens below it split a path.
std::string_view FolderOf(std::string_view path);
std::string_view NameOf(std::string_view path);

// What the walk is for: to write below the folder, where a folder that
// another user may change is refused too; or only to read there (a status),
// where only another user's link is, since what the folder's users put
// there is what its files' owners are answered too.
enum class WalkFor { Writing, Reading };

// Opens the folder by its path, as the kernel would resolve it (a relative
// one from the current folder), checking each folder on the way and the
// folders any link leads to.
SafeFolder OpenFolderOnSafePath(std::string_view folderPath, WalkFor walkFor = WalkFor::Writing);
