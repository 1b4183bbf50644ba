#pragma once
// Two namespaced "machines", each with its own D-Bus and Avahi daemon, joined by a veth pair:
// real multicast DNS between two copies of the program, without a packet reaching the real
// network. netns-machines.sh does the plumbing; this class owns its lifetime, so the machines
// are torn down on every way out of a test (a crashed earlier run is swept up at the next).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavrolin::testing {

class NetnsMachines {
public:
    enum class Outcome { Ready, NotPermitted, Failed };

    NetnsMachines() {
        char pattern[] = "/tmp/tavdisc.XXXXXX";  // short: the bus socket path must fit 108 bytes
        dir_ = mkdtemp(pattern);
        id_ = "tavdisc-" + std::to_string(getpid());
    }

    ~NetnsMachines() {
        for (pid_t pid : running_) stop(pid);
        script({"down", id_, dir_.string()});
    }

    NetnsMachines(const NetnsMachines&) = delete;
    NetnsMachines& operator=(const NetnsMachines&) = delete;

    // `link` is "dual-stack" (IPv4 and IPv6 link-local on the veth) or "ipv6-link-local".
    Outcome start(const std::string& link = "dual-stack") {
        script({"sweep"});
        const int status = script({"up", id_, dir_.string(), link});
        if (status == 77) return Outcome::NotPermitted;
        return status == 0 ? Outcome::Ready : Outcome::Failed;
    }

    // Starts `args` inside machine `m` ('a' or 'b'), stdout and stderr to the file `log_name`.
    pid_t spawn(char m, const std::string& log_name, const std::vector<std::string>& args) {
        const auto log_path = machine_dir(m) / log_name;
        const auto argv_text = run_argv(m, args);
        const pid_t pid = fork();
        if (pid == 0) {
            const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(log, 1);
            dup2(log, 2);
            std::vector<char*> argv;
            for (const auto& a : argv_text) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        running_.push_back(pid);
        return pid;
    }

    // SIGTERM, as a service manager stops a program; SIGKILL if it will not go.
    void stop(pid_t pid) {
        std::erase(running_, pid);
        kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    // Runs `args` inside machine `m` and answers what it printed on stdout.
    std::string output_of(char m, const std::vector<std::string>& args) {
        std::string command;
        for (const auto& a : run_argv(m, args)) command += quoted(a) + " ";
        command += "2>>" + quoted((machine_dir(m) / "commands.log").string());
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::string out;
        char buffer[4096];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
        return out;
    }

    bool stop_avahi(char m) { return script({"avahi-stop", id_, dir_.string(), std::string(1, m)}) == 0; }
    bool start_avahi(char m) { return script({"avahi-start", id_, dir_.string(), std::string(1, m)}) == 0; }

    std::filesystem::path machine_dir(char m) const { return dir_ / std::string(1, m); }
    // The network namespace of machine `m`, as `ip netns` names it.
    std::string namespace_of(char m) const { return id_ + "-" + std::string(1, m); }
    std::filesystem::path data_dir(char m) const { return machine_dir(m) / "data"; }

    std::string read_log(char m, const std::string& log_name) const {
        std::ifstream in(machine_dir(m) / log_name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Waits (up to `limit`) until the log holds `text` at least `times` times.
    bool wait_for_log(char m, const std::string& log_name, const std::string& text, int times = 1,
                      std::chrono::seconds limit = std::chrono::seconds(15)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (count(read_log(m, log_name), text) >= times) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    static int count(const std::string& haystack, const std::string& needle) {
        int found = 0;
        for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++found;
        return found;
    }

private:
    static std::string script_path() { return std::string(TAVROLIN_SOURCE_DIR) + "/tests/discovery/netns-machines.sh"; }

    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

    std::vector<std::string> run_argv(char m, const std::vector<std::string>& args) const {
        std::vector<std::string> argv{script_path(), "run", id_, dir_.string(), std::string(1, m), "--"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    int script(const std::vector<std::string>& args) const {
        std::string command = quoted(script_path());
        for (const auto& a : args) {
            command += ' ';
            command += quoted(a);
        }
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path dir_;
    std::string id_;
    std::vector<pid_t> running_;
};

}  // namespace tavrolin::testing
