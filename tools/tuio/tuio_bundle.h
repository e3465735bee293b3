// TUIO 1.1 bundles: the tracked light as one OSC bundle of source, alive, set and fseq messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The profile the light is sent as, each under its own address.
enum class TuioProfile {
    kCursor,  // /tuio/2Dcur: the position, what touch clients read
    kObject,  // /tuio/2Dobj: the position and the angle, class id 0
    kBlob,    // /tuio/2Dblb: the position, the angle, the size and the area
};

// The tracked light in TUIO's terms: everything normalised to the display
// (x and sizes over 854, y over 480, the area over 854 x 480), the angle in
// radians, clockwise on the display from its x axis.
struct TuioLight {
    int32_t session;
    float x;
    float y;
    float angle;
    float width;
    float height;
    float area;
};

// The largest datagram sent: an Ethernet frame's 1,500 bytes less the IPv4
// and UDP headers, so that a bundle never travels in fragments.
constexpr size_t kMaxDatagram = 1472;
// The longest source name a bundle carries; a longer one is cut.
constexpr size_t kMaxSourceName = 255;

using Datagram = std::array<uint8_t, kMaxDatagram>;

// Writes one bundle, time tag "immediately": source (name@host), alive (the
// light's session or none), set (with a light) and fseq, under the profile's
// address. Velocities and accelerations are 0, which TUIO clients take as
// "not measured" and work out from the positions themselves. Returns its size.
size_t writeBundle(TuioProfile profile, const std::string& source,
                   const std::optional<TuioLight>& light, int32_t frameSequence, Datagram& out);

// The profile's address, "/tuio/2Dcur" and so on.
const char* profileAddress(TuioProfile profile);
