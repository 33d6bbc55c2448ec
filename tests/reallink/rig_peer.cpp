// SPDX-License-Identifier: GPL-3.0-or-later
// The far end of the real link: a bare TCP peer that sends the rig's messages.
//   rig_peer send HOST PORT GAP_MS SIZE...
//     announces itself as Far, then sends one message of each size in one write, each after
//     the one before has left the link and GAP_MS have passed, then the end mark; it then
//     waits for the other end to close.
//   rig_peer stamps HOST PROGRAM_PORT RAW_PORT COUNT INTERVAL_MS SIZE [SPACING_MS]
//     sends COUNT messages of SIZE bytes to both ports, each carrying the moment it was sent
//     (steady clock, nanoseconds), INTERVAL_MS apart; the one to the second port SPACING_MS
//     after the one to the first.
//   rig_peer talk HOST PORT | rig_peer talk listen PORT
//     connects to HOST, or waits for one caller, announces itself as Far, then sends each line
//     it reads on its input as one write, without the line's end, and writes every byte it
//     receives to its output; it ends when its input ends or the connection does.
#include "RigMessages.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

// HOST is an IPv4 or an IPv6 address.
int connectTo(const char* host, int port) {
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET, host, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(std::uint16_t(port));
        addressLength = sizeof *v4;
    } else if (::inet_pton(AF_INET6, host, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(std::uint16_t(port));
        addressLength = sizeof *v6;
    } else {
        fail("address");
    }
    // The other end may still be starting to listen.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::socket(address.ss_family, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), addressLength) == 0) {
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(50ms);
    }
    fail("connect");
}

void sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            fail("send");
        sent += std::size_t(n);
    }
}

// Waits until the peer has acknowledged everything sent, so that the next message leaves
// after this one has crossed the link.
void waitUntilAcknowledged(int fd) {
    for (;;) {
        int unsent = 0;
        if (::ioctl(fd, SIOCOUTQ, &unsent) != 0 || unsent == 0)
            return;
        std::this_thread::sleep_for(1ms);
    }
}

void drainUntilClosed(int fd) {
    char buffer[4096];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

int sendMessages(const char* host, int port, int gapMs, const std::vector<std::size_t>& sizes) {
    const int fd = connectTo(host, port);
    const auto gap = std::chrono::milliseconds(gapMs);
    sendAll(fd, "NFar");
    waitUntilAcknowledged(fd);
    std::this_thread::sleep_for(gap);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        sendAll(fd, rig::message(int(i), sizes[i]));
        waitUntilAcknowledged(fd);
        std::this_thread::sleep_for(gap);
    }
    std::this_thread::sleep_for(500ms - std::min(gap, 500ms));
    sendAll(fd, rig::endMark);
    drainUntilClosed(fd);
    ::close(fd);
    return 0;
}

std::string stamped(std::size_t size) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::string text = "S";
    text += std::to_string(std::chrono::nanoseconds(now).count());
    text += ' ';
    text.resize(size, '.');
    return text;
}

int sendStamps(const char* host, int programPort, int rawPort, int count, int intervalMs,
               std::size_t size, int spacingMs) {
    const int program = connectTo(host, programPort);
    const int raw = connectTo(host, rawPort);
    sendAll(program, "NFar");
    std::this_thread::sleep_for(500ms);
    for (int i = 0; i < count; ++i) {
        // Each goes first in turn, so that neither always waits behind the other.
        const int first = i % 2 ? raw : program;
        const int second = i % 2 ? program : raw;
        sendAll(first, stamped(size));
        std::this_thread::sleep_for(std::chrono::milliseconds(spacingMs));
        sendAll(second, stamped(size));
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs - spacingMs));
    }
    sendAll(program, rig::endMark);
    ::close(raw);
    drainUntilClosed(program);
    ::close(program);
    return 0;
}

int acceptOne(int port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0)
        fail("listen");
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0)
        fail("accept");
    ::close(listener);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

int talk(int fd) {
    sendAll(fd, "NFar");
    std::string line;
    pollfd watched[2] = {{0, POLLIN, 0}, {fd, POLLIN, 0}};
    char buffer[65536];
    for (;;) {
        if (::poll(watched, 2, -1) < 0)
            fail("poll");
        if (watched[1].revents) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                std::fprintf(stderr, "rig_peer: connection ended\n");
                return n == 0 ? 0 : 1;
            }
            std::fwrite(buffer, 1, std::size_t(n), stdout);
            std::fflush(stdout);
        }
        if (watched[0].revents) {
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != '\n') {
                    line += buffer[i];
                    continue;
                }
                sendAll(fd, line);
                line.clear();
            }
        }
    }
    ::close(fd);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "send" && argc >= 5) {
        std::vector<std::size_t> sizes;
        for (int i = 5; i < argc; ++i)
            sizes.push_back(std::size_t(std::strtoull(argv[i], nullptr, 10)));
        return sendMessages(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), sizes);
    }
    if (mode == "stamps" && (argc == 8 || argc == 9))
        return sendStamps(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                          std::atoi(argv[6]), std::size_t(std::strtoull(argv[7], nullptr, 10)),
                          argc == 9 ? std::atoi(argv[8]) : 0);
    if (mode == "talk" && argc == 4)
        return talk(std::string(argv[2]) == "listen" ? acceptOne(std::atoi(argv[3]))
                                                     : connectTo(argv[2], std::atoi(argv[3])));
    std::fprintf(stderr, "usage: rig_peer send HOST PORT GAP_MS SIZE...\n"
                         "       rig_peer stamps HOST PROGRAM_PORT RAW_PORT COUNT INTERVAL_MS SIZE "
                         "[SPACING_MS]\n"
                         "       rig_peer talk HOST PORT | rig_peer talk listen PORT\n");
    return 2;
}
