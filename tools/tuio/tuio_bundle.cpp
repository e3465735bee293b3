// TUIO 1.1 over OSC 1.0: big-endian 32-bit arguments, strings padded to four bytes, sizes before elements.
#include "tuio_bundle.h"

#include <algorithm>
#include <cstring>

namespace {

// OSC's time tag 1: "immediately".
constexpr uint64_t kImmediately = 1;

// Appends OSC data to a datagram; every bundle is far below its size (about
// 200 bytes with the longest source name), which the writer still checks.
class OscWriter {
public:
    explicit OscWriter(Datagram& out) : out_(out) {}

    size_t size() const { return size_; }

    void int32(int32_t value) { word(static_cast<uint32_t>(value)); }
    void float32(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        word(bits);
    }
    void uint64(uint64_t value) {
        word(static_cast<uint32_t>(value >> 32));
        word(static_cast<uint32_t>(value));
    }
    // The bytes, a NUL and up to three more to a multiple of four.
    void string(const char* text, size_t length) {
        const size_t padded = (length / 4 + 1) * 4;
        if (size_ + padded > out_.size()) {
            return;
        }
        std::memcpy(out_.data() + size_, text, length);
        std::memset(out_.data() + size_ + length, 0, padded - length);
        size_ += padded;
    }
    void string(const char* text) { string(text, std::strlen(text)); }

    // A bundle element: its size first, filled in by endElement.
    size_t beginElement() {
        const size_t at = size_;
        word(0);
        return at;
    }
    void endElement(size_t at) {
        const uint32_t length = static_cast<uint32_t>(size_ - at - 4);
        for (int i = 0; i < 4; ++i) {
            out_[at + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
        }
    }

private:
    void word(uint32_t value) {
        if (size_ + 4 > out_.size()) {
            return;
        }
        for (int i = 0; i < 4; ++i) {
            out_[size_++] = static_cast<uint8_t>(value >> (24 - 8 * i));
        }
    }

    Datagram& out_;
    size_t size_ = 0;
};

// The set message's arguments: the session (and for an object its class id),
// the measured values in the profile's order, then its velocities and
// accelerations, all 0.
//   /tuio/2Dcur set s x y X Y m
//   /tuio/2Dobj set s i x y a X Y A m r
//   /tuio/2Dblb set s x y a w h f X Y A m r
void writeSet(OscWriter& osc, TuioProfile profile, const TuioLight& light) {
    struct Layout {
        const char* types;
        bool classId;
        int measured;  // how many of light's values, in the order below
        int motion;
    };
    const Layout layout = profile == TuioProfile::kCursor   ? Layout{",sifffff", false, 2, 3}
                          : profile == TuioProfile::kObject ? Layout{",siiffffffff", true, 3, 5}
                                                            : Layout{",sifffffffffff", false, 6, 5};
    const float values[] = {light.x, light.y, light.angle, light.width, light.height, light.area};
    osc.string(layout.types);
    osc.string("set");
    osc.int32(light.session);
    if (layout.classId) {
        osc.int32(0);  // the class id: camtrack tracks one kind of thing
    }
    for (int i = 0; i < layout.measured; ++i) {
        osc.float32(values[i]);
    }
    for (int i = 0; i < layout.motion; ++i) {
        osc.float32(0.0f);
    }
}

}  // namespace

const char* profileAddress(TuioProfile profile) {
    switch (profile) {
    case TuioProfile::kCursor:
        return "/tuio/2Dcur";
    case TuioProfile::kObject:
        return "/tuio/2Dobj";
    case TuioProfile::kBlob:
        return "/tuio/2Dblb";
    }
    return "/tuio/2Dcur";
}

size_t writeBundle(TuioProfile profile, const std::string& source,
                   const std::optional<TuioLight>& light, int32_t frameSequence, Datagram& out) {
    const char* address = profileAddress(profile);
    OscWriter osc(out);
    osc.string("#bundle");
    osc.uint64(kImmediately);

    size_t at = osc.beginElement();
    osc.string(address);
    osc.string(",ss");
    osc.string("source");
    osc.string(source.c_str(), std::min(source.size(), kMaxSourceName));
    osc.endElement(at);

    at = osc.beginElement();
    osc.string(address);
    osc.string(light ? ",si" : ",s");
    osc.string("alive");
    if (light) {
        osc.int32(light->session);
    }
    osc.endElement(at);

    if (light) {
        at = osc.beginElement();
        osc.string(address);
        writeSet(osc, profile, *light);
        osc.endElement(at);
    }

    at = osc.beginElement();
    osc.string(address);
    osc.string(",si");
    osc.string("fseq");
    osc.int32(frameSequence);
    osc.endElement(at);
    return osc.size();
}
