/*
 * Runs a thread that waits on a netlink socket and a wake descriptor and calls the subscribers
 * once per burst. run() drains messages without reading them, since they serve only as a sign that
 * something changed; subscribers query the new state themselves. The destructor writes to the wake
 * descriptor to end the wait.
 */
#include "RtnetlinkListener.h"

#include "NetlinkSocket.h"

#include <cerrno>
#include <chrono>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

struct RtnetlinkListener::Socket {
    explicit Socket(unsigned groups) : netlink(groups) {}
    NetlinkSocket netlink;
};

RtnetlinkListener::RtnetlinkListener(unsigned groups, int coalesceMilliseconds)
    : socket(std::make_unique<Socket>(groups)), coalesceMilliseconds(qMax(0, coalesceMilliseconds))
{
    wakeDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without both descriptors no thread is started, and isListening() then returns false.
    if (socket->netlink.isValid() && wakeDescriptor >= 0)
        thread = std::thread([this] { run(); });
}

RtnetlinkListener::~RtnetlinkListener()
{
    if (thread.joinable()) {
        const quint64 one = 1;
        (void)!::write(wakeDescriptor, &one, sizeof one);
        // The thread must have ended before the descriptor it polls is closed.
        thread.join();
    }
    if (wakeDescriptor >= 0)
        ::close(wakeDescriptor);
}

bool RtnetlinkListener::isListening() const { return thread.joinable(); }

RtnetlinkListener::Token RtnetlinkListener::subscribe(Handler handler)
{
    std::lock_guard locker(mutex);
    const Token token = nextToken++;
    handlers.emplace(token, std::move(handler));
    return token;
}

void RtnetlinkListener::unsubscribe(Token token)
{
    std::lock_guard locker(mutex);
    handlers.erase(token);
}

RtnetlinkListener &RtnetlinkListener::shared()
{
    // Never destroyed: subscribers may leave at any time, even during exit.
    static RtnetlinkListener *listener = new RtnetlinkListener(
        RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE);
    return *listener;
}

void RtnetlinkListener::run()
{
    pollfd descriptors[2] = {{socket->netlink.descriptor(), POLLIN, 0}, {wakeDescriptor, POLLIN, 0}};
    const auto ignore = [](const nlmsghdr *) {};
    for (;;) {
        descriptors[0].revents = descriptors[1].revents = 0;
        if (::poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Tested before the socket so that steady traffic cannot delay shutdown.
        if (descriptors[1].revents)
            return;
        if (!(descriptors[0].revents & POLLIN))
            continue;
        if (socket->netlink.drain(ignore) < 0)
            return;

        // Let the burst finish before anyone looks at the new state.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(coalesceMilliseconds * 10);
        // With 50 ms, a quiet gap of 50 ms ends the loop, and the deadline ends it after about 500
        // ms if events keep coming. A value of 0 skips the wait.
        while (coalesceMilliseconds > 0 && std::chrono::steady_clock::now() < deadline) {
            descriptors[0].revents = descriptors[1].revents = 0;
            const int ready = ::poll(descriptors, 2, coalesceMilliseconds);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            if (descriptors[1].revents)
                return;
            socket->netlink.drain(ignore);
        }

        // Holding the mutex through the calls makes unsubscribe() on another thread wait for a
        // running handler; being recursive, it still lets a handler unsubscribe from this thread.
        std::lock_guard locker(mutex);
        // A handler may unsubscribe itself or others; walk a copy of the tokens.
        std::vector<Token> tokens;
        for (const auto &entry : handlers)
            tokens.push_back(entry.first);
        for (Token token : tokens) {
            auto it = handlers.find(token);
            if (it != handlers.end()) {
                // The copy keeps the function alive if the handler erases its own entry.
                Handler handler = it->second;
                handler();
            }
        }
    }
}
