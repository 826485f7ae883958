#pragma once

#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// Listens to the kernel's routing netlink events (links, addresses, routes)
// on a thread of its own. Bursts of events are coalesced: once the socket has
// been quiet for the coalescing time (or after at most ten times that), every
// subscriber is called once, on the listener's thread. Subscribers do only
// quick work there (typically queue a re-evaluation elsewhere).
class RtnetlinkListener
{
public:
    using Handler = std::function<void()>;
    using Token = quint64;

    // groups: RTMGRP_* bits.
    explicit RtnetlinkListener(unsigned groups, int coalesceMilliseconds = 50);
    ~RtnetlinkListener();
    RtnetlinkListener(const RtnetlinkListener &) = delete;
    RtnetlinkListener &operator=(const RtnetlinkListener &) = delete;

    bool isListening() const;

    Token subscribe(Handler handler);
    // Once this returns the handler is not running and is never called again
    // (it may be called from inside a handler).
    void unsubscribe(Token token);

    // The process-wide listener of link, IPv4/IPv6 address and route events,
    // started on first use in the network namespace of that moment.
    static RtnetlinkListener &shared();

private:
    void run();

    struct Socket;
    std::unique_ptr<Socket> socket;
    int wakeDescriptor = -1;
    int coalesceMilliseconds;
    std::recursive_mutex mutex; // guards handlers; held while they run
    std::map<Token, Handler> handlers;
    Token nextToken = 1;
    std::thread thread;
};
