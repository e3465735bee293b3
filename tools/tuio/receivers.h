// The receivers of camtrack-tuio: numeric addresses read from the command line, and datagrams sent to them without ever waiting.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// TUIO's port.
constexpr uint16_t kDefaultPort = 3333;
constexpr size_t kMaxReceivers = 8;

struct ReceiverAddress {
    std::string name;  // as it is said in lines: 192.168.1.20:3333, [fd00::20]:3333
    sockaddr_storage socket{};
    socklen_t length = 0;
};

// ADDRESS[:PORT]: a numeric IPv4 address, or an IPv6 address in brackets
// (with a %zone for a link-local one); the port 1 to 65535, 3333 unless
// given. Host names are not looked up. Sets why (what is wrong and what to
// write instead) when the text is no such address.
std::optional<ReceiverAddress> parseReceiver(const std::string& text, std::string& why);

// What happened to sending to one receiver, for the program to word.
struct SendNews {
    enum class Kind {
        kFailing,  // a failure of a kind not said since the receiver last worked
        kWorksAgain,
    };
    Kind kind;
    const ReceiverAddress* receiver;
    int error = 0;  // errno, with kFailing
};

// One non-blocking UDP socket per receiver, connected so that the kernel
// reports a receiver that does not listen and so that nothing but the
// receiver's answers can reach it.
class Receivers {
public:
    explicit Receivers(std::vector<ReceiverAddress> addresses);
    ~Receivers();
    Receivers(const Receivers&) = delete;
    Receivers& operator=(const Receivers&) = delete;

    const std::vector<ReceiverAddress>& addresses() const { return addresses_; }

    // Sends the datagram to every receiver, never waiting: a failure drops
    // it for that receiver (a full buffer, no route, nothing listening). A
    // socket that has no route or address is opened again at the next send,
    // for an interface that comes up later. Returns what is worth saying:
    // each kind of failure once until sending has worked again for
    // kClearSeconds (a receiver that does not listen fails every other
    // datagram), and when it has.
    std::vector<SendNews> send(const uint8_t* data, size_t size);

private:
    struct Link {
        int socket = -1;
        std::vector<int> said;   // the errno values said since sending last worked
        timespec lastFailure{};  // CLOCK_MONOTONIC
    };
    bool connectLink(size_t i, int& error);

    std::vector<ReceiverAddress> addresses_;
    std::vector<Link> links_;
};
