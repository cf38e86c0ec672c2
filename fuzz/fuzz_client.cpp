// The host as HART master fed arbitrary replies: each command of the description is sent through a
// channel that answers with bytes from the input (mostly frames that get past the parser, so that
// the data reaches decoding and the checks after it). A reply the host takes must be a valid
// response to the request, echoing the index sent; a reply it refuses (host::hart::Error) must
// leave every value of the kernel as it was. Anything else escaping, or a crash, is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <set>
#include <string>

#include "fuzz/fuzz_input.h"
#include "host/hart/kernel_io.h"
#include "host/hart/master.h"

using namespace ddfuzz;
namespace hart = host::hart;

namespace {

constexpr const char* kIndex = "variable_array_index";

// Answers each request with one reply made from the input.
class FuzzedChannel final : public hart::FrameLink {
public:
    explicit FuzzedChannel(FuzzedDataProvider& in) : in_(in) {}
    hart::Bytes Transact(std::span<const std::uint8_t> request) override {
        if (in_.ConsumeIntegralInRange(0, 15) == 0) return in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange(0, 300));
        hart::Frame sent = hart::ParseFrame(request);
        hart::Frame f;
        f.type = in_.ConsumeIntegralInRange(0, 15) == 0 ? hart::FrameType::Request : hart::FrameType::Response;
        f.address = sent.address;
        if (in_.ConsumeIntegralInRange(0, 15) == 0) f.address.deviceId ^= in_.ConsumeIntegral<std::uint8_t>();
        if (in_.ConsumeIntegralInRange(0, 15) == 0) f.address.primaryMaster = !f.address.primaryMaster;
        f.command = in_.ConsumeIntegralInRange(0, 15) == 0 ? in_.ConsumeIntegral<std::uint8_t>() : sent.command;
        // Often the request's data echoed first, as replies to index and write commands begin.
        if (in_.ConsumeBool()) {
            f.data = {in_.ConsumeIntegral<std::uint8_t>(), in_.ConsumeIntegral<std::uint8_t>()};
            f.data.insert(f.data.end(), sent.data.begin(), sent.data.end());
        }
        hart::Bytes more = in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange(0, 60));
        f.data.insert(f.data.end(), more.begin(), more.end());
        if (f.data.size() > 255) f.data.resize(255);
        hart::Bytes out = hart::BuildFrame(f);
        if (in_.ConsumeIntegralInRange(0, 31) == 0 && !out.empty())
            out[in_.ConsumeIntegralInRange<std::size_t>(0, out.size() - 1)] ^= in_.ConsumeIntegral<std::uint8_t>();
        return out;
    }
    std::string Describe() const override { return "fuzzed replies"; }

private:
    FuzzedDataProvider& in_;
};

using Snapshot = std::map<std::string, com::Variant>;

Snapshot Values(host::Kernel& k, const std::vector<std::string>& variables) {
    Snapshot s;
    for (const auto& n : variables) s.emplace(n, k.Value(n));
    return s;
}

struct World {
    std::unique_ptr<host::Kernel> k = NewKernel();
    Catalog catalog{*k};
    hart::KernelCommands commands{*k};
    std::vector<std::int32_t> numbers = commands.Numbers();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World w;
    FuzzedDataProvider in(data, size);
    host::Kernel& k = *w.k;
    const auto& variables = w.catalog.Of(ht::KindVariable);
    const hart::Address to = hart::Address::Long(17, 78, 0x00A41C);
    FuzzedChannel channel(in);

    if (in.ConsumeIntegralInRange(0, 7) == 0) {
        try {
            hart::Identify(channel);
        } catch (const hart::Error&) {
        }
        return 0;
    }
    const std::int32_t number = w.numbers[in.ConsumeIntegralInRange<std::size_t>(0, w.numbers.size() - 1)];
    if (in.ConsumeIntegralInRange(0, 3) == 0) ConsumeValues(in, w.catalog, k);
    k.SetValue(kIndex, com::Variant::I4(in.ConsumeIntegralInRange(0, 255)));

    hart::CommandLayout layout;
    try {
        layout = w.commands.Layout(number);
    } catch (const hart::Error&) {
        return 0;  // an index that selects no element leaves an item unresolved
    } catch (const com::ComError&) {
        return 0;  // the component refuses the record for values of the wrong type
    }
    const Snapshot before = Values(k, variables);
    const com::Variant index = k.Value(kIndex);
    hart::Reply reply;
    try {
        hart::KernelValues store(k);
        reply = hart::Transact(channel, to, static_cast<std::uint8_t>(number), layout.request, layout.reply, store);
    } catch (const hart::Error& e) {
        if (Values(k, variables) != before) Fail("Transact", std::string("a refused reply changed values: ") + e.what());
        return 0;
    }
    // Taken: only the reply's own variables may have changed, and an index reply echoed the index.
    std::set<std::string> replied;
    for (const auto& f : layout.reply)
        if (f.kind == hart::Field::Kind::Variable) replied.insert(f.name);
    for (const auto& [name, value] : Values(k, variables))
        if (!replied.count(name) && !(before.at(name) == value)) Fail("Transact", "a reply changed " + name + ", not in its layout");
    // The index as it goes on the wire: a one-byte signed index of 241 comes back as -15.
    for (const auto& f : layout.request) {
        if (f.kind != hart::Field::Kind::Variable || !f.index || f.name != kIndex || reply.statusOnly) continue;
        hart::MapValues sent{{kIndex, index}};
        hart::KernelValues now(k);
        if (hart::Encode({f}, sent) != hart::Encode({f}, now))
            Fail("Transact", "command " + std::to_string(number) + " took a reply for another index than " +
                                 std::to_string(index.integer().value_or(-1)));
    }
    return 0;
}
