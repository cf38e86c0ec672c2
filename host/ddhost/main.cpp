// ddhost: the reference host's command-line tool.
#include <iostream>

#include "host/ddhost/cli.h"
#include "host/hart/master.h"

// Declares the global options, lets each registered subcommand add its own, parses, and runs one
// runner. The status is the runner's own result, 2 for a usage error and 1 for any other failure
// caught here.
int main(int argc, char** argv) {
    CLI::App app{"ddhost - reference host for the Veltrix 40 device description"};
    ddhost::Globals globals;
    app.add_option("--component", globals.component, "Path of the component library (default: beside ddhost)");
    // Has no default filled in: an empty value means that no device was named. Most code takes
    // that as embedded, but RequireDevice refuses it, so the two must stay distinguishable.
    app.add_option("--device", globals.device,
                   "The device: embedded (the simulated device in this process, the default), "
                   "hart-ip://HOST:PORT, hart-ip+udp://HOST:PORT, or serial:PATH for a HART modem on a serial port "
                   "(serial:/dev/ttyUSB0, serial:COM3); each may end in ?address=K, the device's polling address");
    app.add_flag("--rts", globals.rts,
                 "Serial link: raise RTS while sending, for RS-232 modems that key their transmitter on it (USB modems key themselves)");
    app.add_option("--master", globals.master,
                   "Serial link: speak as the primary master (a control system, the default) or the secondary (a handheld "
                   "beside it)")
        ->capture_default_str()
        ->check(CLI::IsMember({"primary", "secondary"}));
    app.add_option("--slave-timeout", globals.slaveTimeout,
                   "Serial link: milliseconds from the end of a request to the first character of its reply before it counts as missing")
        ->capture_default_str()
        ->check(CLI::Range(50u, 10000u));
    app.add_option("--gap-timeout", globals.gapTimeout,
                   "Serial link: milliseconds of silence within a reply before it counts as broken off")
        ->capture_default_str()
        ->check(CLI::Range(20u, 10000u));
    app.add_flag("--ignore-identity", globals.ignoreIdentity,
                 "Use a device whose manufacturer, device type or device revision the description does not describe");
    // The check keeps out 0 and negative numbers, so code that tests for a deadline above 0 can
    // read 0 as no limit.
    app.add_option("--deadline", globals.deadline,
                   "Seconds the device work of the job may take in all (connecting, upload, actions); no limit by default")
        ->check(CLI::PositiveNumber);
    app.add_option("--line-speed", globals.lineSpeed,
                   "Pace the simulated device (embedded, or served by sim) as a HART loop of this many bit/s, e.g. 1200; "
                   "off by default")
        ->check(CLI::PositiveNumber);
    app.add_option("--turnaround", globals.turnaround,
                   "Milliseconds the paced device takes from the end of a request to its reply")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 1000.0));
    // Counts the repeats, not the first sending: 3 allows up to four sendings, and 0 turns
    // repeating off.
    app.add_option("--retries", globals.retries,
                   "Times a command is sent again after a communication error, a corrupt or a missing reply")
        ->capture_default_str()
        ->check(CLI::Range(0, 20));
#if DDHOST_STORE
    // An empty path is refused because DbPath reads empty as "use the default", which would
    // quietly open another store than the one the user meant to name.
    app.add_option("--db", globals.db,
                   "The device store (snapshots and audit trail): default $XDG_DATA_HOME/ddhost/ddhost.db, "
                   "else ~/.local/share/ddhost/ddhost.db")
        ->check(CLI::Validator([](std::string& s) { return s.empty() ? std::string("the path is empty") : std::string(); }, ""));
#endif
    bool version = false;
    app.add_flag("--version", version, "Print the versions of ddhost and of the component, and exit");
    // No subcommand at all is allowed, since that selects the main job further down.
    app.require_subcommand(0, 1);
    app.fallthrough();  // the global options may also follow the subcommand

    std::vector<std::pair<CLI::App*, ddhost::Runner>> runners;
    // Setup must come before parsing, as it adds the subcommand's options. The runner it returns
    // is only kept here; it holds a reference to globals, which parsing fills before the runner is
    // called.
    for (auto& s : ddhost::Subcommands()) {
        CLI::App* sub = app.add_subcommand(s.name, s.description);
        runners.emplace_back(sub, s.setup(*sub, globals));
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // A request for help is not an error: exit prints the text and gives status 0.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Called only to print the message; its own code is dropped so that every parse error ends
        // with 2, like a UsageError.
        app.exit(e);
        return 2;
    }

    {
        // Set after parsing, which supplies the numbers, and before any runner talks to a device.
        // The busy time is only ever shortened: --deadline 1.5 caps it at 1500 ms if it was
        // longer, and a longer deadline leaves it alone.
        host::hart::RetryPolicy retry;
        retry.retries = globals.retries;
        // Busy and delayed answers are re-sent within the job's deadline, when it has one.
        if (globals.deadline > 0 && globals.deadline * 1000 < retry.busyFor.count())
            retry.busyFor = std::chrono::milliseconds(static_cast<long>(globals.deadline * 1000));
        host::hart::SetRetryPolicy(retry);
    }
    try {
        // Comes before the subcommands, so --version wins even when one is given too.
        if (version) return ddhost::PrintVersion(globals);
        for (auto& [sub, run] : runners)
            if (sub->parsed()) return run();
        // No subcommand: the main job.
        for (auto& [sub, run] : runners)
            if (sub->get_name() == "main") return run();
        // Reached only when no subcommand was given and none is registered as "main".
        std::cerr << app.help();
        return 2;
    } catch (const ddhost::UsageError& e) {
        // Caught apart from the other exceptions to give status 2, which lets a script tell a
        // wrong command line from failed work.
        std::cerr << "ddhost: " << e.what() << "\n";
        return 2;
    } catch (const com::ComError& e) {
        std::cerr << "ddhost: " << e.source << ": " << e.description << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "ddhost: " << e.what() << "\n";
        return 1;
    }
}
