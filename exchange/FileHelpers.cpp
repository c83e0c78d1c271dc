#include "exchange/FileHelpers.h"

#include <cstring>

#if !JUCE_WINDOWS
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace filehelpers {
namespace {
// JUCE's JSON and XML readers recurse once per nesting level, so a hostile file could
// exhaust the message thread's stack; real kits nest 2 levels deep and presets 4.
constexpr int maxNesting = 32;

// JUCE's JSON reader keeps object members in a list searched on every insert; a kit has
// about 130 members, while the 170,000 that fit in 1 MiB would stall the message thread.
constexpr int maxJsonMembers = 4096;

// JUCE's number readers add up digits in an int64 (whole numbers) and an int (exponents)
// without checking for overflow.
constexpr int maxNumberDigits = 18;

bool startsWith(juce::String::CharPointerType p, const char* prefix) {
    return p.compareUpTo(juce::CharPointer_ASCII(prefix), (int)std::strlen(prefix)) == 0;
}

// Moves past a section that opens with `openerLength` characters and ends with `closer`;
// false when it never ends.
bool skipSection(juce::String::CharPointerType& p, int openerLength, const char* closer) {
    p += openerLength;
    const auto end = p.indexOf(juce::CharPointer_ASCII(closer));

    if (end < 0) return false;

    p += end + (int)std::strlen(closer);
    return true;
}

// An XML entity must be "&", letters, digits or "#", then ";". JUCE's reader would otherwise
// jump to the next ";" anywhere in the text, or past the end of the text after "&#x".
bool skipEntity(juce::String::CharPointerType& p) {
    auto end = p + 1;

    while (end.isLetterOrDigit() || *end == '#') ++end;

    if (*end != ';' || end == p + 1) return false;

    p = end + 1;
    return true;
}

// Moves past a start tag, `p` at its "<"; a tag ending in "/>" closes itself again. Tags may
// not hold "<" (XML forbids it even in attribute values).
bool skipTag(juce::String::CharPointerType& p, int& depth) {
    juce::juce_wchar previous = 0;

    for (++p; !p.isEmpty();) {
        const auto c = *p;

        if (c == '<') return false;

        if (c == '&') {
            if (!skipEntity(p)) return false;

            previous = ';';
            continue;
        }

        if (c == '"' || c == '\'') {
            for (++p; *p != c;) {
                if (p.isEmpty()) return true;

                if (*p == '<') return false;

                if (*p != '&') ++p;
                else if (!skipEntity(p)) return false;
            }

            ++p;
            previous = c;
            continue;
        }

        ++p;

        if (c == '>') {
            if (previous == '/') --depth;

            return true;
        }

        previous = c;
    }

    return true;
}

// Stores the bytes. The stream is unbuffered so that every write reports its own result, and
// it is flushed to the disk before the caller moves the file into place.
bool writeData(const juce::File& file, const void* data, size_t size) {
    juce::FileOutputStream out(file, 0);

    if (!out.openedOk()) return false;

    const auto written = size == 0 || out.write(data, size);
    out.flush();
    return written && out.getStatus().wasOk();
}
}  // namespace

// True when JUCE's XML reader can take the text safely: elements nest at most maxNesting
// deep, no document type (its entities could expand without bound), only well-formed
// entities, and processing instructions only before the first element. The scan follows
// the reader's own reading of comments, processing instructions, CDATA sections and tags,
// so it never counts fewer levels than the reader enters.
bool withinXmlLimits(const juce::String& text) {
    int depth = 0;

    for (auto p = text.getCharPointer(); !p.isEmpty();) {
        if (*p == '&') {
            if (!skipEntity(p)) return false;
        } else if (*p != '<') {
            ++p;
        } else if (startsWith(p, "<!--")) {
            if (!skipSection(p, 4, "-->")) return true;
        } else if (startsWith(p, "<![CDATA[")) {
            if (!skipSection(p, 9, "]]>")) return true;
        } else if (p[1] == '?') {
            // Inside an element the reader loops forever on a processing instruction
            // followed by text.
            if (depth > 0) return false;

            if (!skipSection(p, 2, "?>")) return true;
        } else if (p[1] == '!') {
            return false;
        } else if (p[1] == '/') {
            depth = juce::jmax(0, depth - 1);

            if (!skipSection(p, 2, ">")) return true;
        } else if (++depth > maxNesting || !skipTag(p, depth)) {
            return false;
        }
    }

    return true;
}

bool hasLongExponent(const juce::String& number) {
    for (auto p = number.getCharPointer(); !p.isEmpty();) {
        const auto c = p.getAndAdvance();

        if (c != 'e' && c != 'E') continue;

        if (*p == '+' || *p == '-') ++p;

        for (int digits = 0; p.isDigit(); ++p)
            if (++digits > maxExponentDigits) return true;
    }

    return false;
}

// True when JUCE's JSON reader can take the text safely: at most maxNesting levels,
// maxJsonMembers members and numbers of bounded length. Strings are skipped as the reader
// reads them (double or single quotes, a backslash escaping the next character).
bool withinJsonLimits(const juce::String& text) {
    int depth = 0, members = 0, digits = 0, digitLimit = maxNumberDigits;

    for (auto p = text.getCharPointer(); !p.isEmpty();) {
        const auto c = p.getAndAdvance();

        if (juce::CharacterFunctions::isDigit(c)) {
            if (++digits > digitLimit) return false;

            continue;
        }

        digits = 0;

        if (c == 'e' || c == 'E') digitLimit = maxExponentDigits;
        else if (c != '-' && c != '+') digitLimit = maxNumberDigits;

        if (c == '"' || c == '\'') {
            while (!p.isEmpty() && *p != c)
                if (p.getAndAdvance() == '\\' && !p.isEmpty()) ++p;

            if (!p.isEmpty()) ++p;
        } else if (c == '-') {
            // The reader takes the character after a minus sign as a digit, whatever it is (a
            // quote too), and steps past the end of the text when there is none.
            p = p.findEndOfWhitespace();

            if (p.isEmpty()) return false;

            digits = juce::CharacterFunctions::isDigit(p.getAndAdvance()) ? 1 : 0;
        } else if (c == '{' || c == '[') {
            if (++depth > maxNesting) return false;
        } else if (c == '}' || c == ']') {
            depth = juce::jmax(0, depth - 1);
        } else if (c == ':' && ++members > maxJsonMembers) {
            return false;
        }
    }

    return true;
}

juce::String textFromBytes(const juce::MemoryBlock& bytes) {
    static constexpr juce::uint32 smallestCodePoint[] = {0, 0x80, 0x800, 0x10000};
    const auto* data = static_cast<const juce::uint8*>(bytes.getData());
    const auto size = bytes.getSize();

    for (size_t i = 0; i < size;) {
        const auto lead = data[i];
        const int extra = lead < 0x80 ? 0 : lead < 0xc0 ? -1 : lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : lead < 0xf8 ? 3 : -1;

        if (lead == 0 || extra < 0 || size - i <= (size_t)extra) return {};

        auto codePoint = (juce::uint32)(extra == 0 ? lead : lead & (0x3f >> extra));

        for (int k = 1; k <= extra; ++k) {
            const auto next = data[i + (size_t)k];

            if ((next & 0xc0) != 0x80) return {};

            codePoint = (codePoint << 6) | (juce::uint32)(next & 0x3f);
        }

        if (codePoint < smallestCodePoint[extra] || (codePoint >= 0xd800 && codePoint < 0xe000) || codePoint > 0x10ffff)
            return {};

        i += (size_t)extra + 1;
    }

    const auto* text = static_cast<const char*>(bytes.getData());
    return juce::String(juce::CharPointer_UTF8(text), juce::CharPointer_UTF8(text + size));
}

bool isRegularFile(const juce::File& file) {
#if JUCE_WINDOWS
    return file.existsAsFile();
#else
    struct stat info {};
    return file.getFullPathName().isNotEmpty() && ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 &&
           S_ISREG(info.st_mode);
#endif
}

bool readFile(const juce::File& file, juce::MemoryBlock& bytes, juce::int64 maxBytes) {
    bytes.reset();

#if JUCE_WINDOWS
    if (!file.existsAsFile() || file.getSize() > maxBytes) return false;

    // Reads one byte beyond the limit, so a file that grew since its size was taken is refused.
    juce::FileInputStream in(file);
    return in.openedOk() && in.readIntoMemoryBlock(bytes, (ssize_t)maxBytes + 1) <= (size_t)maxBytes &&
           in.getStatus().wasOk();
#else
    // Opened without blocking and checked on the open handle, not by name: a FIFO would block
    // open() until a writer came and a device could be read without end, and either could take
    // the file's place between a check by name and the open.
    const auto path = file.getFullPathName();
    const int fd = path.isEmpty() ? -1 : ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0) return false;

    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxBytes;

    // Reads up to one byte beyond the limit, so a file that grew since its size was taken is refused.
    const auto limit = (size_t)maxBytes + 1;
    size_t used = 0;

    if (ok) bytes.setSize(juce::jmin(limit, (size_t)info.st_size + 1));

    while (ok && used < limit) {
        if (used == bytes.getSize()) bytes.setSize(juce::jmin(limit, used * 2));

        const auto got = ::read(fd, juce::addBytesToPointer(bytes.getData(), used), bytes.getSize() - used);

        if (got > 0) used += (size_t)got;
        else if (got == 0) break;
        else if (errno != EINTR) ok = false;
    }

    ::close(fd);
    ok = ok && used <= (size_t)maxBytes;
    bytes.setSize(ok ? used : 0);
    return ok;
#endif
}

bool replaceWithData(const juce::File& target, const void* data, size_t size) {
    const juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    return writeData(temporary.getFile(), data, size) && temporary.overwriteTargetFileWithTemporary();
}

bool replaceWithText(const juce::File& target, const juce::String& text) {
    const auto data = text.removeCharacters("\r");
    return replaceWithData(target, data.toRawUTF8(), data.getNumBytesAsUTF8());
}
}  // namespace filehelpers
