// Receivers: numeric addresses only, so that nothing waits on a name service; UDP sockets that never block.
#include "receivers.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Sending has to work this long, without a failure, before a failure counts
// as over: long enough to span the every-other-datagram failures of a
// receiver that does not listen, and two idle alive bundles.
constexpr double kClearSeconds = 2.0;

double secondsSince(const timespec& then) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - then.tv_sec) + (now.tv_nsec - then.tv_nsec) / 1e9;
}

bool parsePort(const std::string& text, uint16_t& port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 1 || value > 65535) {
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

// A numeric host only, never asking a name service: four dotted numbers for
// IPv4 (not inet_aton's shorthands, where "10" would be 0.0.0.10); for IPv6
// getaddrinfo, which also reads a link-local address's %zone.
bool numericAddress(const std::string& host, int family, uint16_t port, ReceiverAddress& out) {
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
            return false;
        }
        std::memcpy(&out.socket, &address, sizeof address);
        out.length = sizeof address;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    std::memcpy(&out.socket, found->ai_addr, found->ai_addrlen);
    out.length = found->ai_addrlen;
    freeaddrinfo(found);
    return true;
}

const char kWriteInstead[] = "write an IPv4 address (192.168.1.20 or 192.168.1.20:3333) or an IPv6 address in "
                             "brackets ([fd00::20] or [fd00::20]:3333)";

}  // namespace

std::optional<ReceiverAddress> parseReceiver(const std::string& text, std::string& why) {
    const std::string quoted = "'" + text + "'";
    std::string host;
    std::optional<std::string> port;  // the text after the port's ':', when there is one
    int family = AF_INET;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) {
            why = quoted + " has no closing ']': " + kWriteInstead;
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        family = AF_INET6;
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                why = quoted + ": after the ']' only :PORT may follow";
                return std::nullopt;
            }
            port = text.substr(close + 2);
        }
    } else {
        const size_t colon = text.find(':');
        if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
            why = quoted + " looks like an IPv6 address: write it in brackets, as [" + text + "] or [" +
                  text + "]:3333";
            return std::nullopt;
        }
        host = text.substr(0, colon);
        if (colon != std::string::npos) {
            port = text.substr(colon + 1);
        }
    }
    if (port && port->empty()) {
        why = quoted + " names no port after the ':': write one from 1 to 65535, or leave out the ':' for 3333";
        return std::nullopt;
    }
    uint16_t number = kDefaultPort;
    if (port && !parsePort(*port, number)) {
        why = quoted + ": the port must be a number from 1 to 65535, not '" + *port + "'";
        return std::nullopt;
    }
    ReceiverAddress address;
    if (host.empty() || !numericAddress(host, family, number, address)) {
        if (family == AF_INET6) {
            why = quoted + " is no IPv6 address: " + kWriteInstead;
        } else if (host.find_first_not_of("0123456789.") == std::string::npos) {
            why = quoted + " is no IPv4 address: " + kWriteInstead;
        } else {
            why = quoted + " is not a numeric address, and host names are not looked up (a name that "
                           "does not resolve would hold up the tracking): " + kWriteInstead;
        }
        return std::nullopt;
    }
    address.name = (family == AF_INET6 ? "[" + host + "]" : host) + ":" + std::to_string(number);
    return address;
}

Receivers::Receivers(std::vector<ReceiverAddress> addresses)
    : addresses_(std::move(addresses)), links_(addresses_.size()) {}

Receivers::~Receivers() {
    for (Link& link : links_) {
        if (link.socket >= 0) {
            close(link.socket);
        }
    }
}

bool Receivers::connectLink(size_t i, int& error) {
    Link& link = links_[i];
    const ReceiverAddress& address = addresses_[i];
    if (link.socket < 0) {
        link.socket = socket(address.socket.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (link.socket < 0) {
            error = errno;
            return false;
        }
        // A directed broadcast (192.168.1.255) reaches every PC on the network.
        const int on = 1;
        setsockopt(link.socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        // A UDP connect only sets the peer and the route: it never waits.
        if (connect(link.socket, reinterpret_cast<const sockaddr*>(&address.socket), address.length) != 0) {
            error = errno;
            close(link.socket);
            link.socket = -1;
            return false;
        }
    }
    return true;
}

std::vector<SendNews> Receivers::send(const uint8_t* data, size_t size) {
    std::vector<SendNews> news;
    for (size_t i = 0; i < links_.size(); ++i) {
        Link& link = links_[i];
        int error = 0;
        if (connectLink(i, error) && ::send(link.socket, data, size, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
            if (!link.said.empty() && secondsSince(link.lastFailure) >= kClearSeconds) {
                link.said.clear();
                news.push_back({SendNews::Kind::kWorksAgain, &addresses_[i]});
            }
            continue;
        }
        if (error == 0) {
            error = errno;
            // Refused (nothing listens) and a full buffer pass with the
            // receiver or the buffer; anything else may be a route or an
            // address that changes, which a new socket picks up.
            if (error != ECONNREFUSED && error != EAGAIN && error != EWOULDBLOCK && error != ENOBUFS) {
                close(link.socket);
                link.socket = -1;
            }
        }
        clock_gettime(CLOCK_MONOTONIC, &link.lastFailure);
        if (std::find(link.said.begin(), link.said.end(), error) == link.said.end()) {
            link.said.push_back(error);
            news.push_back({SendNews::Kind::kFailing, &addresses_[i], error});
        }
    }
    return news;
}
