#pragma once

#include <cstddef>
#include <memory>
#include <sys/types.h>

// Lists open folders in bulk with getdents64, into one buffer reused for every folder, so a walk
// pays one system call per buffer-full of entries and no allocation per folder. Each entry but
// "." and ".." is handed over as the listing gives it: the name's bytes, NUL-terminated, ready for
// the *at calls relative to the folder, and the d_type (DT_UNKNOWN where the file system keeps
// none). Names are bytes: decoding them is the caller's business.
class OQFolderListing final {
    // A getdents64 record: fixed header, then the NUL-terminated name, padded to 8 bytes.
    struct Record {
        ino64_t ino;
        off64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };

public:
    // The longest record a read can give: a 255-byte name and its NUL after the header, padded.
    static constexpr std::size_t LongestEntrySize = (offsetof(Record, name) + 256 + 7) & ~std::size_t(7);
    static constexpr std::size_t DefaultBufferSize = 256 * 1024;

    // How a listing ended. `error` is the errno of the read that failed, 0 when none did.
    struct Result {
        bool complete = false;
        int error = 0;
    };

    // A buffer of at least LongestEntrySize bytes.
    explicit OQFolderListing(std::size_t bufferSize = DefaultBufferSize);

    // Hands every entry of the folder open at `folderFd`, from its current position, in listing order to
    // `visit(const char* name, unsigned char type)`, which answers false to end the listing there. After
    // the entries of each read, `goOn()` is asked whether to read on. Complete when the folder's end
    // was reached.
    template <typename Visit, typename GoOn> Result list(int folderFd, Visit&& visit, GoOn&& goOn)
    {
        for (;;) {
            const long length = readNext(folderFd);
            if (length == 0)
                return { true, 0 };
            if (length < 0)
                return { false, int(-length) };
            for (long offset = 0; offset < length;) {
                const Record& record = recordAt(offset);
                offset += record.reclen;
                if (!isDotOrDotDot(record.name) && !visit(record.name, record.type))
                    return {};
            }
            if (!goOn())
                return {};
        }
    }

private:
    static bool isDotOrDotDot(const char* name)
    {
        return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
    }

    // The bytes read, 0 at the folder's end, or minus the errno.
    long readNext(int folderFd);
    const Record& recordAt(long offset) const { return *reinterpret_cast<const Record*>(_buffer.get() + offset); }

    std::size_t _bufferSize;
    std::unique_ptr<char[]> _buffer;
};
