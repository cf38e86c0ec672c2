#include "src/shell/server.h"

#include <atomic>

namespace ddc::shell {
namespace {
// The server is apartment-threaded (its registration says "Apartment"): each object is called only
// on the thread of the apartment that made it. Several apartments may use the server at once,
// though, each on its own thread, and DllCanUnloadNow may be asked on any of them: the server-wide
// counts are atomic, while an object's own reference count stays a plain number.
std::atomic<long> liveObjects = 0;
std::atomic<long> locks = 0;
}  // namespace

void ServerCount::Add(int delta) { liveObjects += delta; }
void LockServer(bool lock) { locks += lock ? 1 : -1; }
bool CanUnload() { return liveObjects == 0 && locks == 0; }

}  // namespace ddc::shell
