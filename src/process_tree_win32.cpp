// Stopping a program on Windows, as Windows asks programs to end: a program
// with a console of its own (--hidden-console) gets a Ctrl+Break on that
// console, which reaches every program attached to it; a program with
// windows gets WM_CLOSE on its top-level windows. One with neither cannot be
// asked and is ended at once. Force ends the program and its descendants,
// found by their parent's PID and known by having been created after that
// parent (a PID names another process once its own has ended) and by
// running as this user (another user's process may take an ended member's
// PID and start others), children first, as "taskkill /T" does. Once the recorded process has
// ended, its children by its PID (created after it) and theirs are the program; a process in
// between that has ended hides its children, which no longer name a member as parent.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "clock.h"
#include "process_tree.h"
#include "processes_win32.h"

namespace {

struct Member {
    DWORD processId;
    OpenProcessHandle process;
    std::uint64_t created;
};

bool InTree(const std::vector<Member>& tree, DWORD processId) {
    return std::any_of(tree.begin(), tree.end(),
                       [&](const Member& member) { return member.processId == processId; });
}

bool HasEnded(const Member& member) { return AwaitEnded(member.process, 0); }

// Adds to the tree the children of that parent, by its PID, created no
// earlier than since: a PID names another process once its own has ended,
// and only a process created after the parent can be its child. Once a
// member has ended, any user's process may take its PID and start others
// that name it as parent: a child counts only where it runs as this user.
void AddChildren(std::vector<Member>& tree, const std::vector<ListedProcess>& listed,
                 DWORD parentId, std::uint64_t since) {
    for (const ListedProcess& candidate : listed) {
        if (candidate.parent != parentId || candidate.id == GetCurrentProcessId() ||
            InTree(tree, candidate.id)) {
            continue;
        }
        SystemError unused = 0;
        const OpenProcessHandle process = OpenToStop(candidate.id, unused);
        if (process == -1) {
            continue;
        }
        const std::uint64_t created = CreationOf(process);
        if (created >= since && RunsAsThisUser(process)) {
            tree.push_back({candidate.id, process, created});
        } else {
            CloseProcess(process);
        }
    }
}

// Adds the descendants of the tree's members among the processes listed
// (by default, those that run now).
void AddDescendants(std::vector<Member>& tree,
                    const std::vector<ListedProcess>& listed = ListProcesses()) {
    for (std::size_t parent = 0; parent < tree.size(); ++parent) {
        AddChildren(tree, listed, tree[parent].processId, tree[parent].created);
    }
}

// What the recorded process started and runs on after it has ended: its
// children by its PID, created after its start, and their descendants.
std::vector<Member> Remains(DWORD processId, std::uint64_t start) {
    std::vector<Member> tree;
    if (start != 0) {
        const std::vector<ListedProcess> listed = ListProcesses();
        AddChildren(tree, listed, processId, start);
        AddDescendants(tree, listed);
    }
    return tree;
}

void CloseAll(const std::vector<Member>& tree) {
    for (const Member& member : tree) {
        CloseProcess(member.process);
    }
}

// Posts WM_CLOSE to the tree's top-level windows; whether there was one.
bool CloseWindows(const std::vector<Member>& tree) {
    struct Search {
        const std::vector<Member>* tree;
        bool found;
    } search{&tree, false};
    EnumWindows(
        [](HWND window, LPARAM into) -> BOOL {
            // The value is the pointer passed below.
            auto* search = reinterpret_cast<Search*>(into);  // NOLINT(performance-no-int-to-ptr)
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (InTree(*search->tree, owner) && PostMessageA(window, WM_CLOSE, 0, 0)) {
                search->found = true;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL WINAPI IgnoreBreak(DWORD /*event*/) { return TRUE; }

// Sends Ctrl+Break to the console of the first member that has one, which
// reaches every program attached to it; whether there was one. ravlo
// attaches to that console for the moment it takes, and then returns to its
// caller's, with its report going where it went before.
bool BreakConsole(const std::vector<Member>& tree) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    const bool consoleOutput = GetConsoleMode(output, &mode) != FALSE;
    const bool hadConsole = GetConsoleWindow() != nullptr || consoleOutput;
    FreeConsole();
    bool sent = false;
    for (const Member& member : tree) {
        if (!HasEnded(member) && AttachConsole(member.processId)) {
            SetConsoleCtrlHandler(IgnoreBreak, TRUE);
            // The event goes through the console's input, which a process
            // that attached itself has not opened yet.
            const HANDLE input =
                CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            SetStdHandle(STD_INPUT_HANDLE, input);
            // Ctrl+C where Ctrl+Break is refused (Wine's console takes only it).
            sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0) != FALSE ||
                   GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE;
            if (input != INVALID_HANDLE_VALUE) {
                CloseHandle(input);
            }
            FreeConsole();
            break;
        }
    }
    if (hadConsole && AttachConsole(ATTACH_PARENT_PROCESS) && consoleOutput) {
        const HANDLE console =
            CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (console != INVALID_HANDLE_VALUE) {
            SetStdHandle(STD_OUTPUT_HANDLE, console);
        }
    }
    return sent;
}

// Waits until every member has ended, or the deadline (on the boot's
// clock) has come; whether they have.
bool AwaitTree(const std::vector<Member>& tree, long long deadline) {
    for (const Member& member : tree) {
        // A wait takes at most some 49 days in one call (a DWORD of
        // milliseconds, INFINITE aside); a longer grace is waited in turns.
        for (;;) {
            const long long now = BootMilliseconds();
            const long long left = now >= deadline ? 0 : deadline - now;
            const auto wait = static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
            if (AwaitEnded(member.process, wait)) {
                break;
            }
            if (wait == left) {
                return false;
            }
        }
    }
    return true;
}

// Ends by force what still runs of the tree, the latest found first (a
// child before its parent); whether anything did.
bool Force(std::vector<Member>& tree) {
    AddDescendants(tree);  // and what was started meanwhile
    bool forced = false;
    for (auto member = tree.rbegin(); member != tree.rend(); ++member) {
        if (!HasEnded(*member) && Terminate(member->process)) {
            forced = true;
        }
    }
    return forced;
}

}  // namespace

std::vector<unsigned long> RunsOn(const RecordedProgram& recorded) {
    const std::vector<Member> remains =
        Remains(static_cast<DWORD>(recorded.processId), recorded.start);
    std::vector<unsigned long> running;
    for (const Member& member : remains) {
        if (!HasEnded(member)) {
            running.push_back(member.processId);
        }
    }
    CloseAll(remains);
    std::sort(running.begin(), running.end());
    return running;
}

struct RunningProgram {
    std::vector<Member> tree;
};

void ReleaseRunningProgram::operator()(RunningProgram* program) const {
    CloseAll(program->tree);
    delete program;
}

// Which processes are the program. pinned, the handle held since the
// process was judged, keeps its PID from being given to another process
// (Windows gives no PID again while a handle to its process is open), so the
// PID opened here names that very process, with its descendants. Without
// one, the recorded process had ended when it was judged, and what it
// started is the program (a PID kept beside the file, whose program runs,
// is opened by its number, as it was judged).
HeldProgram FindRunningProgram(const RecordedProgram& recorded, SystemError& error) {
    const auto processId = static_cast<DWORD>(recorded.processId);
    const unsigned long long start = recorded.start;
    HeldProgram program(new RunningProgram);
    if (recorded.pinned != -1 || start == 0) {
        const OpenProcessHandle root = OpenToStop(processId, error);
        if (root == -1) {
            return nullptr;
        }
        program->tree.push_back({processId, root, CreationOf(root)});
        AddDescendants(program->tree);
    } else {
        program->tree = Remains(static_cast<DWORD>(processId), start);
    }
    return program;
}

SystemError AskToEnd(RunningProgram& program, bool& asked) {
    const bool closed = CloseWindows(program.tree);
    const bool broken = BreakConsole(program.tree);
    asked = closed || broken;
    return 0;
}

bool EndByForce(RunningProgram& program) { return Force(program.tree); }

bool AwaitGone(RunningProgram& program, long long deadline) {
    return AwaitTree(program.tree, deadline);
}
