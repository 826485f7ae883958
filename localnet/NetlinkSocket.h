#pragma once

#include <QByteArray>
#include <QList>
#include <functional>
#include <memory>

struct nlmsghdr;

// A raw rtnetlink socket. Requests are sent with a sequence number and their
// answers (a dump or a single reply) are handed message by message to a
// handler; a listening socket joins multicast groups and reads events.
// Not thread-safe: one user at a time.
class NetlinkSocket
{
public:
    using MessageHandler = std::function<void(const nlmsghdr *message)>;

    // groups: RTMGRP_* bits to join, 0 for a plain request socket.
    explicit NetlinkSocket(unsigned groups = 0);
    ~NetlinkSocket();
    NetlinkSocket(const NetlinkSocket &) = delete;
    NetlinkSocket &operator=(const NetlinkSocket &) = delete;

    bool isValid() const { return fd >= 0; }
    int descriptor() const { return fd; }
    // The errno of the last failure (0 when none).
    int lastError() const { return error; }

    // Sends one request (family header and attributes in payload) and hands
    // every answer message to handler. Returns false on a socket failure or an
    // error answer from the kernel; lastError() then holds the error number.
    bool request(quint16 type, quint16 flags, const QByteArray &payload, const MessageHandler &handler);

    // Sends one request per payload, all in one write, and hands each answer
    // to handler with the position of its request; a request the kernel
    // refuses (an error answer, such as ENODEV for a link that is gone) goes
    // to refused instead. Every request expects a single answer (no dumps).
    // Returns false on a socket failure; lastError() then holds it.
    using IndexedHandler = std::function<void(int request, const nlmsghdr *message)>;
    using RefusalHandler = std::function<void(int request, int error)>;
    bool requestEach(quint16 type, const QList<QByteArray> &payloads, const IndexedHandler &handler,
                     const RefusalHandler &refused);

    // Reads whatever is waiting without blocking and hands each message to
    // handler. Returns the number of messages read, -1 on failure.
    int drain(const MessageHandler &handler);

    // Appends one rtnetlink attribute (aligned) to a request payload.
    static void appendAttribute(QByteArray &payload, quint16 type, const void *data, int length);

private:
    char *receiveBuffer();
    bool send(const QByteArray &messages);
    // One datagram into the receive buffer; its length, -1 on failure.
    int receive();

    int fd = -1;
    std::unique_ptr<char[]> buffer;
    int error = 0;
    quint32 sequence = 0;
};
