// The fakes of pid_file_fakes.h: pid_file_store.h and clock.h over one
// World in memory.
#include "pid_file_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "clock.h"
#include "pid_file_store.h"

namespace fakes {

// The one object behind every fake here. It is built on first use and lives to the end of the
// program, so what one test leaves in it is there for the next until NewWorld() runs.
World& TheWorld() {
    static World world;
    return world;
}

// Assigns over the same object, so references to it stay good. The open handles are forgotten and
// numbering starts at 3 again.
void NewWorld() { TheWorld() = World(); }

std::string RandomDigitsAt(unsigned count) {
    // Sixteen digits and the closing zero: a count of 10 gives "000000000000000a".
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016x", count);
    return digits;
}

}  // namespace fakes

namespace {

using fakes::TheWorld;

constexpr SystemError NO_SUCH_FILE = 2;

// Numbers only go up within a world, so a closed handle is never given again and a second close of
// it shows. The text matters too: for files it must be "file " and the name, which ReadSmall() and
// WriteWhole() take apart.
std::intptr_t Open(const std::string& what) {
    const std::intptr_t handle = TheWorld().nextHandle++;
    TheWorld().open[handle] = what;
    return handle;
}

}  // namespace

// --- The clock ----------------------------------------------------------------

long long BootMilliseconds() { return TheWorld().now; }

void PauseMilliseconds(unsigned milliseconds) {
    // The clock moves first, so that the hook sees the time after the pause.
    TheWorld().now += milliseconds;
    if (TheWorld().duringPause) {
        TheWorld().duringPause();
    }
}

// --- The store ----------------------------------------------------------------

const SystemError LOCK_HELD_TOO_LONG = 16;
const SystemError NAME_TAKEN = 17;

SystemError OpenPidFileFolder(PidFileClaim& claim, const std::string& path) {
    claim.path = path;
    claim.name = path;
    claim.folder = Open("folder");
    return 0;
}

LockTry TryLock(PidFileClaim& claim, SystemError& /*error*/) {
    fakes::World& world = TheWorld();
    // Refused before a handle is opened, so this path leaves nothing to close.
    if (world.othersLockFile) {
        claim.problem = PidFileProblem::OthersLockFile;
        return LockTry::Refused;
    }
    // The handle stays in the claim when the lock is held, and a later try uses it again instead
    // of opening another.
    if (claim.lock == -1) {
        claim.lock = Open("lock");
    }
    // The limit itself is free: with lockHeldUntil 500, a try at 499 is held and one at 500 goes
    // on. A claim that already holds the lock may take it again.
    if (world.lockHeldUntil > world.now ||
        (world.lockHolder != -1 && world.lockHolder != claim.lock)) {
        return LockTry::Held;
    }
    world.lockHolder = claim.lock;
    return LockTry::Taken;
}

OpenedFile OpenInFolderToRead(const PidFileClaim& /*claim*/, const char* name) {
    OpenedFile opened;
    if (TheWorld().files.count(name) != 0) {
        opened.file = Open(std::string("file ") + name);
        opened.facts.kind = FileKind::Regular;
        opened.facts.owner =
            TheWorld().notOwn.count(name) != 0 ? FileOwner::Other : FileOwner::User;
    }
    return opened;
}

SystemError ReadSmall(std::intptr_t file, std::string& content) {
    const std::string& what = TheWorld().open.at(file);
    // Skips the five characters of "file ". The content is looked up by name at each read, so a
    // file replaced since it was opened reads as the new one, and a removed one fails.
    const auto found = TheWorld().files.find(what.substr(5));
    if (found == TheWorld().files.end()) {
        return NO_SUCH_FILE;
    }
    content = found->second;
    return 0;
}

void ForEachNameBeside(const PidFileClaim& claim, void (*visit)(const char* name, void* context),
                       void* context) {
    const std::string prefix = claim.name + std::string(MARK_BESIDE);
    std::vector<std::string> names;  // the visit may remove any of them
    for (const auto& [name, content] : TheWorld().files) {
        if (name.compare(0, prefix.size(), prefix) == 0) {
            names.push_back(name);
        }
    }
    for (const std::string& name : names) {
        visit(name.c_str(), context);
    }
}

SystemError MakeFileBeside(const PidFileClaim& /*claim*/, const std::string& name,
                           std::intptr_t& file) {
    fakes::World& world = TheWorld();
    // Counted before anything can fail, so refused tries and taken names count as well.
    ++world.makeTries;
    if (world.makeError != 0) {
        return world.makeError;
    }
    if (world.files.count(name) != 0) {
        return NAME_TAKEN;
    }
    world.files[name] = "";
    file = Open("file " + name);
    return 0;
}

SystemError WriteWhole(std::intptr_t file, std::string_view text) {
    // Appends, so several writes to one file add up.
    TheWorld().files[TheWorld().open.at(file).substr(5)].append(text);
    return 0;
}

void MarkStart(std::intptr_t /*file*/, unsigned long /*processId*/) {}

SystemError PutInPlace(const PidFileClaim& claim, const std::string& name) {
    fakes::World& world = TheWorld();
    // Fails before any change: both files stay as they were.
    if (world.putInPlaceError != 0) {
        return world.putInPlaceError;
    }
    world.files[claim.name] = world.files.at(name);
    world.files.erase(name);
    return 0;
}

SystemError RemoveFromFolder(const PidFileClaim& /*claim*/, const std::string& name) {
    return TheWorld().files.erase(name) != 0 ? 0 : NO_SUCH_FILE;
}

SystemError CloseSystemHandle(std::intptr_t handle) {
    fakes::World& world = TheWorld();
    if (world.open.erase(handle) == 0) {
        ADD_FAILURE() << "a handle closed twice, or never given: " << handle;
        return 9;
    }
    // Closing the holder's handle is what frees the lock; a claim that was only refused it closes
    // its own handle without effect on the holder.
    if (handle == world.lockHolder) {
        world.lockHolder = -1;
    }
    return 0;
}

RandomDigits RandomHex() {
    // The counter moves on after use, so a test can learn the next digits from
    // RandomDigitsAt(randomCount) and take that name first.
    const std::string text = fakes::RandomDigitsAt(TheWorld().randomCount++);
    RandomDigits digits{};
    std::copy(text.begin(), text.end(), digits.begin());
    return digits;
}

unsigned long OwnProcessId() { return TheWorld().ownPid; }

bool ProcessExists(unsigned long processId) { return TheWorld().processes.count(processId) != 0; }

// The recorded process's start is its PID times ten, so that a test can see
// it carried into the claim.
Judgement JudgeRecordedProcess(std::intptr_t /*file*/, long long pid, Asker /*asker*/,
                               const ProgramFile* /*program*/, bool pin) {
    Judgement judged;
    // Counted whatever the verdict, though only a running process gets a pin handle below.
    TheWorld().pinsAsked += pin ? 1 : 0;
    const auto found = TheWorld().verdicts.find(pid);
    judged.verdict = found == TheWorld().verdicts.end() ? Verdict::Ended : found->second;
    if (judged.verdict == Verdict::Runs) {
        judged.start = static_cast<unsigned long long>(pid) * 10;
        judged.recordedEnded = TheWorld().crashed.count(pid) != 0;
        if (pin) {
            judged.pinned = Open("process " + std::to_string(pid));
        }
    }
    return judged;
}
