// The device side of ddhost: connecting to the device --device names, uploading it with a
// progress display, and running the post-read actions of what was read.
#pragma once

#include <iosfwd>
#include <memory>

#include "host/app/device_session.h"
#include "host/app/refresh.h"
#include "host/app/session_ops.h"
#include "host/app/upload.h"
#include "host/ddhost/cli.h"

namespace ddhost {

class Recorder;

// How to reach the device --device names, with the link's settings and the job's deadline.
host::app::OnlineOptions OnlineOf(const Globals& g);
// Connects and identifies; UsageError for an address that names no device.
std::unique_ptr<host::app::Online> ConnectDevice(const Globals& g, host::Kernel& k);

// The device session of an interactive command (main job, shell, web): the component, --set and
// --values, the device, the start from stored data when refresh on connect is off, and `recorder`
// (may be null) told the device at each connect. Not connected yet.
host::app::SessionSetup SessionOf(const Globals& g, const ValueOptions& values, Recorder* recorder);
// Connects it (see app::DeviceSession::Connect), with ConnectDevice's errors.
std::optional<host::app::StoredStart> ConnectSession(const Globals& g, host::app::DeviceSession& session);

// The upload with a progress bar on stderr when stderr is a terminal, a plain count otherwise;
// refused commands are listed on stderr. hart::Error when a reply is corrupt or missing.
host::app::UploadResult UploadWithProgress(host::Kernel& k, host::app::Online& device);
// The same through an engine that may have read part already: every read again (`whole`), or what
// is still queued; the result counts this upload alone (its variables are those read since the
// last TakeRead).
host::app::UploadResult UploadWithProgress(host::app::Refresher& r, bool whole);

// The post-read actions of the variables read (they ask nothing of the user); false when one
// failed, with the reason on stderr.
// `audit` (may be null) records each run, with `origin` ("main", "shell").
bool ReportPostReadActions(host::Kernel& k, host::app::Online& device, const std::vector<std::string>& variables, host::app::Audit* audit,
                           const std::string& origin);

// Commands one method run may send before the host stops it: an abort method that repeats until
// the device gives in cannot hold the host for ever.
inline constexpr int kMethodCommandLimit = 200;

}  // namespace ddhost
