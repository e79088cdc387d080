// Runs a command the way a user's system would meet it: an older kernel or a
// container profile that refuses some system calls, no /proc, a low
// descriptor limit, a caller that ignores or blocks every signal.
//
//   sandbox_posix [--refuse CALL[@ARG][&FLAG]=ERRNO]... [--kill-on CALL]...
//                 [--hide-proc] [--hidepid] [--nofile N]
//                 [--descriptors N,N...] [--hold N] [--ignore-signals]
//                 [--block-signals] [--] COMMAND ARGS...
//
// --refuse answers CALL (close_range, clone3, ...) with ERRNO (ENOSYS, EPERM,
// EINVAL), through a seccomp filter that needs no privilege; with &FLAG only
// when the third argument (or the one that @ARG numbers from 0) has that
// bit (kill@1&0x7f: a signal that is sent, not a check that the process is
// there). --hide-proc mounts an empty tmpfs on
// /proc in a mount namespace of the command's own. --kill-on ends the
// command with SIGSYS when it makes that call (renameat: a tool killed
// right before it puts a file in place). --hidepid mounts a /proc of its
// own that shows every user only their own processes (as root). --nofile sets the soft
// descriptor limit (and the hard one, where it must rise and may).
// --descriptors closes every descriptor from 3 up, whatever the runner held,
// and leaves /dev/null open to the command at exactly those numbers, so that
// where the command's own descriptors land does not depend on the runner.
// --hold leaves N more descriptors open to the command. --ignore-signals and
// --block-signals do so for every signal from 1 to 64, glibc's own included.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned ARCHITECTURE = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned ARCHITECTURE = AUDIT_ARCH_AARCH64;
#endif

struct Refusal {
    long call;
    unsigned argument;  // the one that flag tests
    unsigned flag;      // 0: always
    int error;          // -1: the process is killed instead
};

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "sandbox_posix: %s\n", message.c_str());
    std::exit(125);
}

long CallNumber(const std::string& name) {
    if (name == "close_range") return 436;  // the same on every architecture
    if (name == "clone3") return 435;
#if defined(__x86_64__)
    if (name == "kill") return 62;
    if (name == "rename") return 82;
    if (name == "renameat") return 264;
    if (name == "renameat2") return 316;
#elif defined(__aarch64__)
    if (name == "kill") return 129;
    if (name == "renameat2") return 276;
#endif
    Fail("unknown system call " + name);
}

int ErrorNumber(const std::string& name) {
    if (name == "ENOSYS") return ENOSYS;
    if (name == "EPERM") return EPERM;
    if (name == "EINVAL") return EINVAL;
    Fail("unknown error " + name);
}

Refusal ParseRefusal(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
        Fail("expected CALL[&FLAG]=ERRNO, got " + text);
    }
    std::string call = text.substr(0, equals);
    unsigned flag = 0;
    if (const std::size_t ampersand = call.find('&'); ampersand != std::string::npos) {
        flag = static_cast<unsigned>(std::stoul(call.substr(ampersand + 1), nullptr, 0));
        call.resize(ampersand);
    }
    unsigned argument = 2;
    if (const std::size_t at = call.find('@'); at != std::string::npos) {
        argument = static_cast<unsigned>(std::stoul(call.substr(at + 1)));
        call.resize(at);
    }
    if (argument > 5) {
        Fail("a system call has six arguments, from 0: " + text);
    }
    return {CallNumber(call), argument, flag, ErrorNumber(text.substr(equals + 1))};
}

sock_filter Statement(unsigned short code, unsigned value) { return BPF_STMT(code, value); }

sock_filter Jump(unsigned short code, unsigned value, unsigned char ifTrue, unsigned char ifFalse) {
    return BPF_JUMP(code, value, ifTrue, ifFalse);
}

void InstallFilter(const std::vector<Refusal>& refusals) {
    std::vector<sock_filter> program = {
        Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, ARCHITECTURE, 1, 0),
        Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const unsigned refuse = SECCOMP_RET_ERRNO;
    for (const Refusal& refusal : refusals) {
        program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(refusal.call), 0,
                               refusal.flag != 0 ? 3 : 1));
        if (refusal.flag != 0) {
            // The argument's low word, on a little-endian machine.
            program.push_back(
                Statement(BPF_LD | BPF_W | BPF_ABS,
                          static_cast<unsigned>(offsetof(seccomp_data, args) +
                                                refusal.argument * sizeof(std::uint64_t))));
            program.push_back(Jump(BPF_JMP | BPF_JSET | BPF_K, refusal.flag, 0, 1));
        }
        program.push_back(Statement(
            BPF_RET | BPF_K, refusal.error < 0
                                 ? SECCOMP_RET_KILL_PROCESS
                                 : refuse | (static_cast<unsigned>(refusal.error) & 0xffff)));
    }
    program.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        Fail(std::string("cannot install the seccomp filter: ") + std::strerror(errno));
    }
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    if (!file.flush()) {
        Fail("cannot write " + path);
    }
}

// A mount namespace of the command's own, with an empty /proc. As root that
// is all; otherwise a user namespace in which this user is root comes first.
void HideProc() {
    const uid_t user = getuid();
    const gid_t group = getgid();
    if (user != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            Fail(std::string("unshare: ") + std::strerror(errno));
        }
        WriteFile("/proc/self/setgroups", "deny");
        WriteFile("/proc/self/uid_map", "0 " + std::to_string(user) + " 1");
        WriteFile("/proc/self/gid_map", "0 " + std::to_string(group) + " 1");
    } else if (unshare(CLONE_NEWNS) != 0) {
        Fail(std::string("unshare: ") + std::strerror(errno));
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
        Fail(std::string("cannot hide /proc: ") + std::strerror(errno));
    }
}

// A mount namespace of the command's own with a /proc that hides other
// users' processes from them.
void HidePids() {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", 0, "hidepid=2") != 0) {
        Fail(std::string("cannot mount /proc with hidepid: ") + std::strerror(errno));
    }
}

// Closes every descriptor from 3 up, then opens /dev/null at each number,
// without close-on-exec.
void LayDescriptors(const std::string& list) {
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        Fail(std::string("close_range: ") + std::strerror(errno));
    }
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const int number = std::stoi(list.substr(start, comma - start));
        const int opened = open("/dev/null", O_RDONLY);
        if (opened < 0 ||
            (opened != number && (dup2(opened, number) != number || close(opened) != 0))) {
            Fail("cannot hold descriptor " + std::to_string(number) + ": " + std::strerror(errno));
        }
        start = comma + 1;
    }
}

// Every signal from 1 to 64, asked of the kernel directly: glibc refuses its own two.
void ForEverySignal(bool ignore, bool block) {
    if (ignore) {
        const unsigned long ignoreAction[4] = {reinterpret_cast<unsigned long>(SIG_IGN)};
        for (int signal = 1; signal <= 64; ++signal) {
            if (signal != SIGKILL && signal != SIGSTOP) {
                syscall(SYS_rt_sigaction, signal, ignoreAction, nullptr, 8);
            }
        }
    }
    if (block) {
        const unsigned long every = ~0UL;
        syscall(SYS_rt_sigprocmask, SIG_SETMASK, &every, nullptr, 8);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Refusal> refusals;
    bool hideProc = false;
    bool hidePids = false;
    bool ignoreSignals = false;
    bool blockSignals = false;
    long descriptorLimit = -1;
    long held = 0;
    std::string laid;
    int index = 1;
    for (; index < argc && std::strncmp(argv[index], "--", 2) == 0; ++index) {
        const std::string option = argv[index];
        if (option == "--refuse" && index + 1 < argc) {
            refusals.push_back(ParseRefusal(argv[++index]));
        } else if (option == "--nofile" && index + 1 < argc) {
            descriptorLimit = std::atol(argv[++index]);
        } else if (option == "--descriptors" && index + 1 < argc) {
            laid = argv[++index];
        } else if (option == "--hold" && index + 1 < argc) {
            held = std::atol(argv[++index]);
        } else if (option == "--kill-on" && index + 1 < argc) {
            refusals.push_back({CallNumber(argv[++index]), 2, 0, -1});
        } else if (option == "--hidepid") {
            hidePids = true;
        } else if (option == "--hide-proc") {
            hideProc = true;
        } else if (option == "--ignore-signals") {
            ignoreSignals = true;
        } else if (option == "--block-signals") {
            blockSignals = true;
        } else if (option == "--") {
            ++index;
            break;
        } else {
            Fail("unknown option " + option);
        }
    }
    if (index >= argc) {
        Fail("no command");
    }
    if (hideProc) {
        HideProc();
    }
    if (hidePids) {
        HidePids();
    }
    if (!laid.empty()) {
        LayDescriptors(laid);
    }
    for (long count = 0; count < held; ++count) {
        if (open("/dev/null", O_RDONLY) < 0) {  // no close-on-exec: for the command
            Fail(std::string("cannot hold descriptors: ") + std::strerror(errno));
        }
    }
    if (descriptorLimit >= 0) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(descriptorLimit);
        limit.rlim_max = std::max(limit.rlim_max, limit.rlim_cur);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            Fail(std::string("setrlimit: ") + std::strerror(errno));
        }
    }
    if (!refusals.empty()) {
        InstallFilter(refusals);
    }
    ForEverySignal(ignoreSignals, blockSignals);
    execv(argv[index], argv + index);
    Fail(std::string("cannot run ") + argv[index] + ": " + std::strerror(errno));
}
