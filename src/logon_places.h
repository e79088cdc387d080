// Where this system keeps what runs at each logon, and the primitives of
// the --logon actions (logon.h): the login files of the user's shell on
// Linux, the user's Run key on Windows. Each platform has its own
// implementation beside this header (logon_places_posix.cpp,
// logon_places_win32.cpp); the build picks one.
#pragma once

#include <string>
#include <vector>

#include "logon_entry.h"
#include "system.h"

// The program that a logon entry runs: the running ravlo by its full path
// (on Windows ravlow.exe from its folder where it is there, which opens no
// window); empty where it cannot be told.
std::string EntryProgram();

// The path made absolute from the current folder.
std::string AbsolutePath(const std::string& path);

// The report file of an entry whose line names none, with its folder made:
// $XDG_STATE_HOME/ravlo/NAME.txt (~/.local/state/ravlo/NAME.txt), or
// %LOCALAPPDATA%\ravlo\NAME.txt; with the error where the folder cannot be
// made.
struct DefaultReport {
    std::string path;
    SystemError error = 0;
};
DefaultReport DefaultReportFile(const std::string& name);

// What became of one place: written (or removed), or the system's error,
// or why ravlo refused it (refusal, else otherProgram: Windows' Run value
// of that name runs another program).
struct PlaceOutcome {
    std::string place;
    SystemError error = 0;
    PathRefusal refusal;
    bool otherProgram = false;
};

// Writes the entry that runs the words (its program first) in each place,
// whole, in place of one of that name; one outcome a place.
std::vector<PlaceOutcome> WriteLogonEntry(const std::string& name,
                                          const std::vector<std::string>& words);

// Removes the entry of that name from every place that holds one, and
// changes nothing else there; no outcome where none does.
std::vector<PlaceOutcome> RemoveLogonEntry(const std::string& name);

// The entries ravlo wrote, each once: its name, and the line it runs.
std::vector<ListedEntry> ListLogonEntries();
