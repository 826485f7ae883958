// An agent that answers every request with genErr and more variables than
// it was asked for: each resend carries only the request's own names less
// the failed one, and a call ends after a bounded number of resends.
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "LogCapture.h"
#include "Snmp.h"
#include "SnmpTestAgent.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// One BER element: its tag, where its contents start and how long they are.
struct Element {
    // A default Element ends at offset 0; contents and length count bytes from the start of the
    // packet, so end() is where a following sibling begins.
    unsigned char tag = 0;
    size_t contents = 0;
    size_t length = 0;
    size_t end() const { return contents + length; }
};

// Returns false when the header or the contents would run past the buffer, so after true a caller
// can use contents and end() as offsets into bytes. After false the tag may already have been
// overwritten, while contents and length are untouched.
bool readElement(const std::vector<unsigned char> &bytes, size_t at, Element *element)
{
    if (at + 2 > bytes.size())
        return false;
    element->tag = bytes[at];
    size_t length = bytes[at + 1];
    size_t position = at + 2;
    // In the long form the low seven bits say how many length bytes follow: 0x82 0x01 0x00 gives
    // count 2 and length 256. A count of 0 is BER's indefinite form and is refused, as are more
    // than four bytes.
    if (length & 0x80) {
        const size_t count = length & 0x7f;
        if (count == 0 || count > 4 || position + count > bytes.size())
            return false;
        length = 0;
        for (size_t i = 0; i < count; ++i)
            length = (length << 8) | bytes[position++];
    }
    if (position + length > bytes.size())
        return false;
    element->contents = position;
    element->length = length;
    return true;
}

// Wraps contents in a tag and a length, the reverse of readElement().
std::vector<unsigned char> encode(unsigned char tag, const std::vector<unsigned char> &contents)
{
    std::vector<unsigned char> out{tag};
    const size_t n = contents.size();
    if (n < 0x80) {
        out.push_back(static_cast<unsigned char>(n));
    } else {
        // The long form here has three length bytes whatever the size, so 300 bytes of contents
        // give 0x83 0x00 0x01 0x2c. That holds for contents shorter than 16 MiB.
        out.push_back(0x83);
        out.push_back(static_cast<unsigned char>(n >> 16));
        out.push_back(static_cast<unsigned char>(n >> 8));
        out.push_back(static_cast<unsigned char>(n));
    }
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

// A v2c responder on 127.0.0.1 that fails the first variable of every GET
// with genErr and sends back each variable of the request ten times.
class GenErrResponder
{
public:
    GenErrResponder()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0, so the kernel picks a free one and
        // getsockname() reads it back for port().
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, because run() uses fd_ as soon as it begins.
        thread_ = std::thread([this] { run(); });
    }
    ~GenErrResponder()
    {
        // run() looks at the flag between polls, so an idle thread ends within about 50 ms. The
        // socket is closed only after the join, when run() can no longer use it.
        stopping_ = true;
        thread_.join();
        ::close(fd_);
    }
    quint16 port() const { return port_; }
    int requests() const { return requests_; }
    // The variable count of each request received, in order.
    std::vector<size_t> variableCounts() const
    {
        // The copy is made under the lock because run() may be appending on its own thread.
        const std::lock_guard<std::mutex> lock(mutex_);
        return counts_;
    }

private:
    void run()
    {
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            std::vector<unsigned char> packet(65536);
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (n <= 0)
                continue;
            packet.resize(size_t(n));
            Element message, version, community, pdu, id, status, index, list;
            // Nested elements are entered through contents and siblings reached through end().
            // Only a GetRequest (tag 0xa0) is answered; another PDU or a malformed packet is
            // dropped without being counted.
            if (!readElement(packet, 0, &message) || !readElement(packet, message.contents, &version) ||
                !readElement(packet, version.end(), &community) || !readElement(packet, community.end(), &pdu) ||
                pdu.tag != 0xa0 || !readElement(packet, pdu.contents, &id) || !readElement(packet, id.end(), &status) ||
                !readElement(packet, status.end(), &index) || !readElement(packet, index.end(), &list))
                continue;
            std::vector<std::vector<unsigned char>> variables;
            for (size_t at = list.contents; at < list.end();) {
                Element variable;
                if (!readElement(packet, at, &variable))
                    break;
                // Each variable is kept whole, header included, so it can go into the answer
                // without being encoded again.
                variables.emplace_back(packet.begin() + long(at), packet.begin() + long(variable.end()));
                at = variable.end();
            }
            // Both counts are updated before the answer is sent, so a caller that has received the
            // answer finds its request in them.
            ++requests_;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                counts_.push_back(variables.size());
            }
            // A request for 8 names is thus answered with 80 variables, so a client that built its
            // resend from the answer would exceed its batch.
            std::vector<unsigned char> answered;
            for (int copy = 0; copy < 10; ++copy)
                for (const auto &variable : variables)
                    answered.insert(answered.end(), variable.begin(), variable.end());
            // The request id is copied from the request so that the client can match the answer to
            // it.
            std::vector<unsigned char> body(packet.begin() + long(pdu.contents), packet.begin() + long(id.end()));
            // Two complete INTEGER elements: error-status 5 is genErr, and error-index 1 names the
            // first variable, as the index counts from 1.
            const std::vector<unsigned char> genErr{0x02, 0x01, 0x05}, firstFailed{0x02, 0x01, 0x01};
            body.insert(body.end(), genErr.begin(), genErr.end());
            body.insert(body.end(), firstFailed.begin(), firstFailed.end());
            const auto variableList = encode(0x30, answered);
            body.insert(body.end(), variableList.begin(), variableList.end());
            // Version and community go back byte for byte. The message is built from the inside
            // out because each length depends on the finished contents.
            std::vector<unsigned char> inner(packet.begin() + long(message.contents), packet.begin() + long(community.end()));
            const auto response = encode(0xa2, body);
            inner.insert(inner.end(), response.begin(), response.end());
            const auto whole = encode(0x30, inner);
            ::sendto(fd_, whole.data(), whole.size(), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
        }
    }

    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    mutable std::mutex mutex_;
    std::vector<size_t> counts_;
    std::thread thread_;
};
} // namespace

TEST(SnmpGenErr, ResendsCarryOnlyTheRequestsOwnNamesAndStopAfterABoundedNumber)
{
    GenErrResponder agent;
    Configuration::set(Keys::SnmpMaxOidsPerQuery, QVariant());
    QStringList names;
    for (int i = 1; i <= 20; ++i)
        names << QStringLiteral("IF-MIB::ifDescr.%1").arg(i);
    Snmp snmp;
    snmp.initWithSnmpVersion(Snmp::V2c, QStringLiteral("127.0.0.1:%1").arg(agent.port()), QStringLiteral("public"), 0, 0,
                             0, {}, {}, {}, 1.0f);
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    const auto records = snmp.get(names, false);
    const qint64 took = timer.elapsed();
    EXPECT_LT(took, 5000) << "the call ends";
    ASSERT_TRUE(records.has_value());
    EXPECT_TRUE(records->isEmpty()) << "a genErr answer gives no records";
    EXPECT_TRUE(snmp.errorMessage().has_value() && !snmp.errorMessage()->isEmpty()) << "the failure is shown";
    EXPECT_FALSE(log.lines().filter(QStringLiteral("Reason: (genError)")).isEmpty());

    // Three batches (8, 8, 4); each resend one name shorter, at most 16 resends in the call.
    const std::vector<size_t> counts = agent.variableCounts();
    ASSERT_FALSE(counts.empty());
    // Shrinking every batch to its last name would take 7 + 7 + 3 = 17 resends, so a client
    // without the limit of 16 would send 20 requests and fail here.
    EXPECT_LE(counts.size(), size_t(3 + 16));
    for (size_t i = 0; i < counts.size(); ++i)
        EXPECT_LE(counts[i], 8u) << "request " << i << " carries more names than a batch";
    EXPECT_EQ(counts.front(), 8u);
    EXPECT_EQ(counts[1], 7u) << "the resend is the batch less the failed name";
    EXPECT_LE(log.lines().filter(QStringLiteral("Failed object")).size(), 3 + 16);

    // The next call has its own resends, no more.
    const int before = agent.requests();
    (void)snmp.get(names.mid(0, 2), false);
    // The first request fails one name and the resend fails the other, leaving nothing to ask for.
    // A resend count carried over from the call above could leave only one request.
    EXPECT_EQ(agent.requests() - before, 2) << "two names: the batch and one resend of the other name";
}
