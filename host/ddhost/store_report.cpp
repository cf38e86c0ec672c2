// The report's files: written whole or not at all, and the PDF printed by headless Chromium.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "host/ddhost/store_cli.h"

// POSIX leaves it to the program to declare this variable; PrintPdf passes it on so that the
// browser starts with ddhost's own environment.
extern char** environ;

namespace ddhost {

namespace fs = std::filesystem;

namespace {

// A program on the PATH; empty when there is none.
std::string OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry, as in "/usr/bin::/bin", stands for the current directory.
        fs::path p = fs::path(dir.empty() ? "." : dir) / name;
        // A directory can pass the X_OK test too, so the regular-file test has to go with it.
        if (::access(p.c_str(), X_OK) == 0 && fs::is_regular_file(p)) return p.string();
    }
    return {};
}

// The last `lines` non-empty lines of a file, each put on an indented line of its own so that the
// result can be appended to an error message. A file that can't be opened gives an empty string.
std::string Tail(const std::string& file, std::size_t lines) {
    std::ifstream in(file);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) all.push_back(line);
    std::string out;
    // The comparison comes before the subtraction because the sizes are unsigned: 8 lines with a
    // limit of 5 start at index 3, while 2 lines start at 0 instead of wrapping round.
    for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) out += "\n  " + all[i];
    return out;
}

// A folder of its own under the temporary folder, removed with the object.
struct TempFolder {
    TempFolder() {
        std::string tmpl = (fs::temp_directory_path() / "ddhost-report-XXXXXX").string();
        // mkdtemp replaces the X's inside the string it is given, so the template must be a
        // writable buffer, and it holds the real name afterwards.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder in " + fs::temp_directory_path().string());
        path = tmpl;
    }
    ~TempFolder() {
        // With an error code remove_all reports failure without a filesystem exception, which must
        // not leave a destructor, least of all while another exception is passing through.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

}  // namespace

void WriteWhole(const std::string& path, const std::string& text) {
    if (path == "-") {
        std::cout << text << std::flush;
        return;
    }
    // The part file lies beside the target, so the rename normally stays on one file system and
    // replaces an old file in a single step.
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes what is still buffered, so a full disk shows up in the test below and
        // not after the rename.
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(part, ec);
            throw std::runtime_error("cannot write " + path);
        }
    }
    std::error_code ec;
    fs::rename(part, path, ec);
    if (ec) {
        fs::remove(part, ec);
        throw std::runtime_error("cannot write " + path + ": " + ec.message());
    }
}

// Runs the browser on a copy of the page in a temporary folder, waits for it with a time limit,
// checks the result and only then writes `pdf`. The folder goes when the function returns or
// throws.
void PrintPdf(const std::string& html, const std::string& pdf) {
    std::string chromium = OnPath("chromium");
    if (chromium.empty()) chromium = OnPath("chromium-browser");
    if (chromium.empty()) throw std::runtime_error("printing a PDF needs Chromium (chromium on the PATH), which is not installed");
    TempFolder tmp;
    const fs::path page = tmp.path / "report.html", printed = tmp.path / "report.pdf", log = tmp.path / "chromium.log";
    WriteWhole(page.string(), html);
    // A profile of its own: no first-run work, no lock shared with a browser the user has open.
    std::vector<std::string> args = {chromium,
                                     "--headless=new",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-dev-shm-usage",
                                     "--disable-extensions",
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--no-pdf-header-footer",
                                     "--user-data-dir=" + (tmp.path / "profile").string(),
                                     "--print-to-pdf=" + printed.string(),
                                     "file://" + page.string()};
    // These pointers lead into the strings of `args`, which must stay unchanged until the spawn;
    // the list ends with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order added: standard output must already be the log when standard
    // error is made a copy of it.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // A group of its own: the browser's helper processes end with it when it must be stopped.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    // posix_spawn does no PATH search, hence the full path from OnPath, and it returns its error
    // number directly.
    const int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("cannot start " + chromium);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    int status = 0;
    for (;;) {
        // WNOHANG makes waitpid return 0 at once while the browser is still running, which leaves
        // room for the deadline check.
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            // A negative number signals a whole process group; the group's number equals `pid`
            // because the spawn set it to 0.
            kill(-pid, SIGKILL);
            // Collects the killed process so that it doesn't stay behind as a zombie.
            waitpid(pid, &status, 0);
            throw std::runtime_error(chromium + " did not finish printing within 180 seconds");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string head(4, '\0');
    {
        std::ifstream in(printed, std::ios::binary);
        in.read(head.data(), 4);
        // Success is judged by the file's first four bytes, not the exit status. A missing or
        // shorter file fails the read, and the status is given as -1 when a signal ended the
        // browser.
        if (!in || head != "%PDF")
            throw std::runtime_error(chromium + " printed no PDF (exit status " +
                                     std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")" + Tail(log.string(), 5));
    }
    std::ifstream in(printed, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Going through WriteWhole keeps an existing PDF until the new one is complete, and lets "-"
    // send it to standard output.
    WriteWhole(pdf, bytes.str());
}

}  // namespace ddhost
