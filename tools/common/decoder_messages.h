// What libpng and libjpeg write on standard error while OpenCV decodes through them, taken off it for the tool to word.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// The decoders print their errors and warnings themselves ("libpng error:
// IDAT: CRC error", "Corrupt JPEG data: premature end of data segment"),
// past OpenCV's log level. While a Taking lives, standard error goes into a
// file in memory; taken() gives what was written there, once. Without such
// a file the messages go nowhere, as they do on purpose from a discarding one.
class DecoderMessages {
public:
    enum Discarding { kDiscarding };

    DecoderMessages() : file_(memfd_create("decoder-messages", MFD_CLOEXEC)) {}
    explicit DecoderMessages(Discarding) : file_(-1) {}
    ~DecoderMessages() {
        if (file_ >= 0) {
            close(file_);
        }
    }
    DecoderMessages(const DecoderMessages&) = delete;
    DecoderMessages& operator=(const DecoderMessages&) = delete;

    class Taking {
    public:
        explicit Taking(const DecoderMessages& messages) : saved_(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) {
            std::fflush(stderr);
            const int into = messages.file_ >= 0 ? dup(messages.file_) : open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (saved_ >= 0 && into >= 0) {
                dup2(into, STDERR_FILENO);
            }
            if (into >= 0) {
                close(into);
            }
        }
        ~Taking() {
            std::fflush(stderr);
            if (saved_ >= 0) {
                dup2(saved_, STDERR_FILENO);
                close(saved_);
            }
        }
        Taking(const Taking&) = delete;
        Taking& operator=(const Taking&) = delete;

    private:
        int saved_;
    };

    // The lines written since the last call, joined by "; ", each without
    // libpng's "libpng error: " or "libpng warning: ".
    std::string taken() {
        std::string text;
        if (file_ < 0) {
            return text;
        }
        const off_t end = lseek(file_, 0, SEEK_CUR);
        char buffer[4096];
        for (off_t at = 0; at < end && text.size() < kMaxBytes;) {
            const ssize_t n = pread(file_, buffer, sizeof buffer, at);
            if (n <= 0) {
                break;
            }
            text.append(buffer, static_cast<size_t>(n));
            at += n;
        }
        if (ftruncate(file_, 0) == 0) {
            lseek(file_, 0, SEEK_SET);
        }
        return joined(text);
    }

private:
    static constexpr size_t kMaxBytes = 4096;  // more adds nothing a reader needs

    static std::string joined(const std::string& text) {
        std::string lines;
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end;
            std::string line = text.substr(start, end - start);
            start = end + 1;
            for (const char* prefix : {"libpng error: ", "libpng warning: "}) {
                if (line.rfind(prefix, 0) == 0) {
                    line.erase(0, std::string(prefix).size());
                }
            }
            if (!line.empty()) {
                lines += (lines.empty() ? "" : "; ") + line;
            }
        }
        return lines;
    }

    int file_;
};
