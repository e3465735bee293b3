// A clip's frame decoded by OpenCV's decoders as its readers decode it, checked before and converted after.
#include "frame_decoding.h"

#include <new>

#include <opencv2/imgproc.hpp>

#include "picture_signature.h"

namespace {

// "a 16-bit grey" and the like; the picture in 8-bit colour, or empty for a
// depth no reader here gives.
// OpenCV decodes PNG's grey with alpha as colour with alpha: greyWithAlpha
// names it for what it is.
std::string toColour(cv::Mat& picture, bool greyWithAlpha) {
    if (picture.type() == CV_8UC3) {
        return "";
    }
    const std::string depth = picture.depth() == CV_16U ? "a 16-bit" : "an 8-bit";
    const char* kinds[] = {"", "grey", "grey with alpha", "colour", "colour with alpha"};
    const int channels = picture.channels();
    // The flag goes before the channel count, since such a picture arrives with four channels and
    // would be called colour with alpha.
    const std::string kind =
        depth + " " + (greyWithAlpha ? kinds[2] : channels <= 4 ? kinds[channels] : "many-channel");
    if (picture.depth() == CV_16U) {
        // 65535 / 257 is 255, so the full 16-bit range maps onto the full 8-bit one; 25700 becomes
        // 100.
        picture.convertTo(picture, CV_8U, 1.0 / 257.0);
    }
    // An emptied picture is how decodeFrame learns that the kind cannot be converted.
    if (picture.depth() != CV_8U || channels > 4) {
        picture.release();
        return kind;
    }
    if (channels == 2) {
        // Keeps the grey and drops the alpha. channels still holds 2, which is why the next test
        // names it beside 1.
        cv::extractChannel(picture, picture, 0);
    }
    if (channels == 1 || channels == 2) {
        cv::cvtColor(picture, picture, cv::COLOR_GRAY2BGR);
    } else if (channels == 4) {
        cv::cvtColor(picture, picture, cv::COLOR_BGRA2BGR);
    }
    return kind;
}

}  // namespace

bool tooManyPixels(const DeclaredSize& size) {
    // Each side is tested before the product: with both at most 8294400, their product stays under
    // 2^46 and cannot wrap round to a small number. An unknown size is let through.
    return size.known && (size.width > kMaxFramePixels || size.height > kMaxFramePixels ||
                          size.pixels() > kMaxFramePixels);
}

std::string tooManyPixelsText(const DeclaredSize& size) {
    return "declares " + std::to_string(size.width) + "x" + std::to_string(size.height) +
           " pixels, more than the " + std::to_string(kMaxFrameWidth) + "x" + std::to_string(kMaxFrameHeight) +
           " (" + std::to_string(kMaxFramePixels) + ") a frame may hold";
}

// Checks the declared size first, so an oversized picture never reaches decode. A fault means no
// picture, but damage can come with a picture, with a fault or alone.
ClipFrame decodeFrame(const std::string& bytes, const std::function<cv::Mat()>& decode,
                      DecoderMessages& messages) {
    ClipFrame frame;
    const DeclaredSize size = declaredSize(bytes);
    if (tooManyPixels(size)) {
        frame.fault = "it " + tooManyPixelsText(size);
        return frame;
    }
    cv::Mat picture;
    {
        // The braces end this object's life before taken() is called below, on the exception paths
        // as well.
        const DecoderMessages::Taking taking(messages);
        try {
            picture = decode();
        } catch (const cv::Exception& e) {
            frame.fault = e.code == cv::Error::StsNoMem ? "there is not enough memory to decode it"
                                                         : "OpenCV's decoder failed: " + e.err;
        } catch (const std::bad_alloc&) {
            frame.fault = "there is not enough memory to decode it";
        }
    }
    const std::string said = messages.taken();
    if (!said.empty()) {
        const char* format = pictureFormat(bytes.substr(0, 16));
        frame.damage = std::string(format != nullptr ? format : "picture") + " data is damaged (" + said + ")";
    }
    if (picture.empty()) {
        return frame;
    }
    // The signature takes 8 bytes, the chunk's length and type 8, width and height 8 and the bit
    // depth 1, which puts the colour type at offset 25; 4 is grey with alpha.
    const bool greyWithAlpha = pngSignature(bytes) && bytes.size() > 25 && bytes[25] == 4;  // IHDR's colour type
    frame.converted = toColour(picture, greyWithAlpha);
    if (picture.empty()) {
        frame.fault = "it is " + frame.converted + " picture, which camtrack-replay cannot convert to 8-bit colour";
        // The kind has moved into the fault, and nothing was converted.
        frame.converted.clear();
    }
    frame.picture = picture;
    return frame;
}
