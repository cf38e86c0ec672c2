// An independent reading of the frames the host builds: requests from the description's command
// records, replies from the simulated device, carried as HART-IP over TCP port 5094 into a capture
// made by text2pcap and decoded by tshark. tshark checks neither checksums nor byte counts; the
// frame tests do.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "host/device/sim_device.h"
#include "host/env/device_commands.h"
#include "host/hart/hartip.h"
#include "host/hart/master.h"
#include "tests/e2e/process.h"
#include "tests/support/fixture.h"

namespace {

using host::hart::Bytes;

// Where a program lies on PATH; "" when it does not.
std::string OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = dir + "/" + program;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && (st.st_mode & S_IXUSR)) return candidate;
    }
    return {};
}

// Keeps every frame that passes, in order.
class Recorder final : public host::hart::FrameLink {
public:
    explicit Recorder(host::hart::FrameLink& inner) : inner_(inner) {}
    std::vector<std::pair<Bytes, Bytes>> exchanges;
    Bytes Transact(std::span<const std::uint8_t> request) override {
        Bytes reply = inner_.Transact(request);
        exchanges.emplace_back(Bytes(request.begin(), request.end()), reply);
        return reply;
    }
    std::string Describe() const override { return "recorder"; }

private:
    host::hart::FrameLink& inner_;
};

void Put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v >> 16);
    Put16(b, at + 2, v & 0xFFFF);
}

// One TCP segment between 127.0.0.1:40000 (the host) and 127.0.0.1:5094 (the device), in an
// Ethernet frame, carrying `payload`.
Bytes Segment(bool fromHost, std::uint32_t seq, std::uint32_t ack, const Bytes& payload) {
    constexpr std::size_t kHeaders = 14 + 20 + 20;
    Bytes p(kHeaders + payload.size(), 0);
    p[12] = 0x08;  // IPv4
    p[5] = fromHost ? 1 : 2;
    p[11] = fromHost ? 2 : 1;
    p[0] = p[6] = 0x02;
    std::size_t ip = 14;
    p[ip] = 0x45;
    Put16(p, ip + 2, static_cast<unsigned>(20 + 20 + payload.size()));
    p[ip + 8] = 64;
    p[ip + 9] = 6;  // TCP
    for (std::size_t a : {ip + 12, ip + 16}) {
        p[a] = 127;
        p[a + 3] = 1;
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i < 20; i += 2) sum += static_cast<unsigned>(p[ip + i] << 8 | p[ip + i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    Put16(p, ip + 10, ~sum & 0xFFFF);
    std::size_t tcp = ip + 20;
    Put16(p, tcp, fromHost ? 40000 : 5094);
    Put16(p, tcp + 2, fromHost ? 5094 : 40000);
    Put32(p, tcp + 4, seq);
    Put32(p, tcp + 8, ack);
    p[tcp + 12] = 0x50;
    p[tcp + 13] = 0x18;  // PSH, ACK
    Put16(p, tcp + 14, 0xFFFF);
    std::copy(payload.begin(), payload.end(), p.begin() + kHeaders);
    return p;
}

// The hex dump text2pcap reads: each packet's lines with offsets from 0.
std::string HexDump(const std::vector<Bytes>& packets) {
    std::string out;
    char buf[24];
    for (const Bytes& p : packets) {
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (i % 16 == 0) {
                std::snprintf(buf, sizeof buf, "%s%04zx", i ? "\n" : "", i);
                out += buf;
            }
            std::snprintf(buf, sizeof buf, " %02x", p[i]);
            out += buf;
        }
        out += "\n\n";
    }
    return out;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, sep);) out.push_back(part);
    if (!s.empty() && s.back() == sep) out.emplace_back();
    return out;
}

TEST(Tshark, DecodesTheFramesTheHostBuildsAsHartIp) {
    const std::string text2pcap = OnPath("text2pcap"), tshark = OnPath("tshark");
    if (text2pcap.empty() || tshark.empty())
        GTEST_SKIP() << "tshark and text2pcap are not installed (Debian package tshark; scripts/deps.sh installs it)";

    // The frames: command 0 in a short frame, then 12, 13, 48, 2 and 144 (index 0) in long frames,
    // built from the description's records against the kernel's values; then 1 and 3, which the
    // description does not use, as a generic host sends them.
    auto k = testing_support::MakeKernel();
    host::device::SimDevice device;
    device.values().Set("mass_flow", com::Variant::R4(1800.0f));  // half of full scale: 12 mA, 50 %
    device.SetTransmitterStatus(0, 0x81);
    device.SetTransmitterStatus(8, 0x02);
    host::device::InProcessChannel road(device);
    Recorder rec(road);
    host::hart::Identify(rec);
    host::hart::KernelCommands commands(*k);
    host::env::DeviceCommands send(*k, commands, rec, device.LongAddress());
    for (std::int32_t n : {12, 13, 48, 2}) ASSERT_EQ(send.Send(n).responseCode, 0) << n;
    k->SetValue("variable_array_index", com::Variant::I4(0));
    ASSERT_EQ(send.Send(144).responseCode, 0);
    for (std::uint8_t n : {1, 3}) {
        host::hart::Frame generic;
        generic.address = device.LongAddress();
        generic.command = n;
        ASSERT_EQ(host::hart::Exchange(rec, generic).data.at(0), 0) << int(n);
    }
    ASSERT_EQ(rec.exchanges.size(), 8u);

    std::vector<Bytes> packets;
    std::uint32_t hostSeq = 1000, deviceSeq = 50000;
    std::uint16_t sequence = 1;
    for (const auto& [request, reply] : rec.exchanges) {
        using namespace host::hart::ip;
        Bytes out = Serialize(Message{1, MessageType::Request, MessageId::TokenPassingPdu, 0, sequence, request});
        Bytes in = Serialize(Message{1, MessageType::Response, MessageId::TokenPassingPdu, 0, sequence, reply});
        ++sequence;
        packets.push_back(Segment(true, hostSeq, deviceSeq, out));
        hostSeq += static_cast<std::uint32_t>(out.size());
        packets.push_back(Segment(false, deviceSeq, hostSeq, in));
        deviceSeq += static_cast<std::uint32_t>(in.size());
    }
    const std::string dir = ::testing::TempDir();
    const std::string dump = dir + "hart_ip_frames.txt", capture = dir + "hart_ip_frames.pcap";
    std::ofstream(dump) << HexDump(packets);
    e2e::Outcome made = e2e::Run({text2pcap, "-q", dump, capture});
    ASSERT_EQ(made.status, 0) << made.err;

    const std::vector<std::string> fields = {
        "tcp.srcport", "hart_ip.message_type", "hart_ip.message_id", "hart_ip.transaction_id", "hart_ip.pt.command",
        "hart_ip.pt.length", "hart_ip.pt.response_code", "hart_ip.pt.device_status", "hart_ip.pt.long_address",
        "hart_ip.pt.rsp.expanded_device_type", "hart_ip.pt.rsp.hart_univ_rev", "hart_ip.pt.rsp.device_id",
        "hart_ip.pt.rsp.message", "hart_ip.pt.rsp.tag", "hart_ip.pt.rsp.descriptor", "hart_ip.pt.rsp.day",
        "hart_ip.pt.rsp.month", "hart_ip.pt.rsp.year", "hart_ip.pt.rsp.device_sp_status",
        "hart_ip.pt.rsp.pv_loop_current", "hart_ip.pt.rsp.pv_percent_range", "hart_ip.pt.payload",
        "hart_ip.pt.rsp.pv_units", "hart_ip.pt.rsp.pv", "hart_ip.pt.rsp.sv_units", "hart_ip.pt.rsp.sv",
        "hart_ip.pt.rsp.tv_units", "hart_ip.pt.rsp.tv", "hart_ip.pt.rsp.qv_units", "hart_ip.pt.rsp.qv"};
    std::vector<std::string> args = {tshark, "-r", capture, "-d", "tcp.port==5094,hart_ip", "-T", "fields",
                                     "-E", "separator=|", "-E", "occurrence=f"};
    for (const auto& f : fields) {
        args.push_back("-e");
        args.push_back(f);
    }
    e2e::Outcome read = e2e::Run(args);
    ASSERT_EQ(read.status, 0) << read.err;
    auto lines = Split(read.out, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    ASSERT_EQ(lines.size(), 16u) << read.out;

    std::vector<std::map<std::string, std::string>> pkt;
    for (const auto& line : lines) {
        auto values = Split(line, '|');
        ASSERT_EQ(values.size(), fields.size()) << line;
        std::map<std::string, std::string> m;
        for (std::size_t i = 0; i < fields.size(); ++i) m[fields[i]] = values[i];
        pkt.push_back(m);
    }
    // Every pair: a request from the host and the device's response to the same command and sequence.
    const std::string commandsSent[] = {"0", "12", "13", "48", "2", "144", "1", "3"};
    const std::string dataBytes[] = {"14", "26", "23", "11", "10", "9", "7", "26"};  // reply byte counts
    for (std::size_t i = 0; i < 8; ++i) {
        const auto& q = pkt[2 * i];
        const auto& a = pkt[2 * i + 1];
        SCOPED_TRACE("command " + commandsSent[i]);
        EXPECT_EQ(q.at("tcp.srcport"), "40000");
        EXPECT_EQ(q.at("hart_ip.message_type"), "0");
        EXPECT_EQ(a.at("hart_ip.message_type"), "1");
        EXPECT_EQ(q.at("hart_ip.message_id"), "3");
        EXPECT_EQ(q.at("hart_ip.transaction_id"), a.at("hart_ip.transaction_id"));
        EXPECT_EQ(q.at("hart_ip.pt.command"), commandsSent[i]);
        EXPECT_EQ(a.at("hart_ip.pt.command"), commandsSent[i]);
        EXPECT_EQ(q.at("hart_ip.pt.length"), commandsSent[i] == "144" ? "1" : "0");
        EXPECT_EQ(a.at("hart_ip.pt.length"), dataBytes[i]);
        EXPECT_EQ(a.at("hart_ip.pt.response_code"), "0");
        if (i > 0) {
            EXPECT_EQ(q.at("hart_ip.pt.long_address"), "914e00a41c") << "master bit and expanded device type";
        }
    }
    // The first reply shows the cold start; every one the more-status bit that command 48 explains.
    EXPECT_EQ(pkt[1].at("hart_ip.pt.device_status"), "0x30");
    EXPECT_EQ(pkt[3].at("hart_ip.pt.device_status"), "0x10");
    // Command 0: manufacturer and device type, universal revision, device id.
    EXPECT_EQ(pkt[1].at("hart_ip.pt.rsp.expanded_device_type"), "0x114e");
    EXPECT_EQ(pkt[1].at("hart_ip.pt.rsp.hart_univ_rev"), "5");
    EXPECT_EQ(pkt[1].at("hart_ip.pt.rsp.device_id"), "00a41c");
    // Packed ASCII texts, padded with blanks to their width, and the date.
    EXPECT_EQ(pkt[3].at("hart_ip.pt.rsp.message"), "VELTRIX 40 SIMULATED DEVICE     ");
    EXPECT_EQ(pkt[5].at("hart_ip.pt.rsp.tag"), "FT-101  ");
    EXPECT_EQ(pkt[5].at("hart_ip.pt.rsp.descriptor"), "CORIOLIS MASS   ");
    EXPECT_EQ(pkt[5].at("hart_ip.pt.rsp.day"), "15");
    EXPECT_EQ(pkt[5].at("hart_ip.pt.rsp.month"), "3");
    EXPECT_EQ(pkt[5].at("hart_ip.pt.rsp.year"), "124");
    // Command 48: the transmitter-specific status bytes as the device set them.
    EXPECT_EQ(pkt[7].at("hart_ip.pt.rsp.device_sp_status").substr(0, 2), "81");
    // Command 2: the loop current and percent of range as IEEE floats.
    EXPECT_EQ(pkt[9].at("hart_ip.pt.rsp.pv_loop_current"), "12");
    EXPECT_EQ(pkt[9].at("hart_ip.pt.rsp.pv_percent_range"), "50");
    // Command 144 is the device's own: tshark shows its data as bytes: index 0, unit 0x4B00 and
    // the float 1800 (0x44E10000).
    EXPECT_EQ(pkt[11].at("hart_ip.pt.payload"), "004b0044e10000");
    // Commands 1 and 3: the same mass flow as command 144 gave, in kg/h (HART unit 75); then
    // density in kg/m3 (92), temperature in degrees Celsius (32), volume flow in m3/h (19).
    for (std::size_t i : {13u, 15u}) {
        EXPECT_EQ(pkt[i].at("hart_ip.pt.rsp.pv_units"), "75") << i;
        EXPECT_EQ(pkt[i].at("hart_ip.pt.rsp.pv"), "1800") << i;
    }
    EXPECT_EQ(pkt[15].at("hart_ip.pt.rsp.pv_loop_current"), "12");
    EXPECT_EQ(pkt[15].at("hart_ip.pt.rsp.sv_units"), "92");
    EXPECT_EQ(pkt[15].at("hart_ip.pt.rsp.sv"), "998.2");
    EXPECT_EQ(pkt[15].at("hart_ip.pt.rsp.tv_units"), "32");
    EXPECT_EQ(pkt[15].at("hart_ip.pt.rsp.tv"), "21.5");
    EXPECT_EQ(pkt[15].at("hart_ip.pt.rsp.qv_units"), "19");
}

}  // namespace
