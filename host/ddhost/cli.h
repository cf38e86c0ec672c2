// ddhost's subcommands register themselves here; each lives in its own file.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/hart/serial_link.h"
#include "host/hart/wire_model.h"
#include "host/kernel/loaded_component.h"

namespace ddhost {

// Bad arguments: message on stderr, exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Options every subcommand shares.
struct Globals {
    std::string component;  // path of the component file
    std::string device;     // where the device is: "" or "embedded", "hart-ip://HOST:PORT", "serial:PATH", ...
    bool ignoreIdentity = false;  // take a device the description does not describe
    double deadline = 0;          // seconds the device work of the job may take; 0: no limit
    double lineSpeed = 0;         // bit/s of the loop the simulated device is paced as; 0: replies at once
    double turnaround = 30;       // milliseconds the paced device takes to start its reply
    int retries = 3;              // re-sends after a communication error or a lost reply
    std::string db;               // the device store's database; "" for the default one
    bool rts = false;             // key an RS-232 modem's transmitter with RTS
    std::string master = "primary";  // which master the host is on a serial line
    unsigned slaveTimeout = 350;  // ms from a request on a serial line to its reply's first character
    unsigned gapTimeout = 150;    // ms of silence within a reply on a serial line that break it off
};

// The pacing --line-speed and --turnaround ask for (sleeping it out), none without --line-speed.
std::shared_ptr<host::hart::WireClock> LineOf(const Globals& g);

// The serial link's options (--rts, --master, --slave-timeout, --gap-timeout).
host::hart::serial::Options SerialOf(const Globals& g);

using Runner = std::function<int()>;
using Setup = Runner (*)(CLI::App& sub, Globals& globals);

struct Registrar {
    Registrar(const char* name, const char* description, Setup setup);
};

struct Subcommand {
    const char* name;
    const char* description;
    Setup setup;
};
std::vector<Subcommand>& Subcommands();

// Values given with --set and --values, applied to the kernel (--set wins); UsageError on bad input.
struct ValueOptions {
    std::vector<std::string> sets;
    std::string valuesFile;
    void Add(CLI::App& sub);
    void Apply(host::Kernel& k) const;
};

// Items of the kinds given with --kind (all when none is given); UsageError for a name that is no
// kind.
struct KindOptions {
    std::vector<std::string> names;
    std::vector<int32_t> kinds;  // set by Resolve
    void Add(CLI::App& sub);
    void Resolve();
    bool Admits(int32_t kind) const;
};

// The component file --component names, or the one beside ddhost.
std::string ComponentPath(const Globals& g);
std::unique_ptr<host::LoadedComponent> LoadComponent(const Globals& g);

// ddhost --version: the host's version, then the component's from its version information (a
// component that cannot be read is an error, after the host's line).
int PrintVersion(const Globals& g);

// The component's diagnostics since the last ClearLogs, on stdout under a heading; nothing when
// there are none.
void PrintDiagnostics(const host::Kernel& k);

}  // namespace ddhost
