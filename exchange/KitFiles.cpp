#include "KitFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace kitfiles
{
namespace
{
    constexpr const char* kitFormat = "quorvane-kit";
    constexpr const char* productName = "Tamboro";
    constexpr const char* kitExtension = ".kit";
    constexpr int maxNameLength = 40;

    // JUCE's JSON and XML readers recurse once per nesting level, so a hostile file could
    // exhaust the message thread's stack; real kits nest 2 levels deep and presets 4.
    constexpr int maxNesting = 32;

    // JUCE's JSON reader keeps object members in a list searched on every insert; a kit has
    // about 130 members, while the 170,000 that fit in 1 MiB would stall the message thread.
    constexpr int maxJsonMembers = 4096;

    // JUCE's number readers add up digits in an int64 (whole numbers) and an int (exponents)
    // without checking for overflow.
    constexpr int maxNumberDigits = 18;
    constexpr int maxExponentDigits = 9;

    KitLoadResult failure (const juce::String& error)
    {
        return { {}, {}, error };
    }

    // A member read as text. Objects and arrays have no text of their own (JUCE would give a
    // memory address or "[Array]"), so they read as empty.
    juce::String textOf (const juce::var& value)
    {
        return value.isObject() || value.isArray() ? juce::String() : value.toString();
    }

    bool isNumber (const juce::var& value)
    {
        return value.isInt() || value.isInt64() || value.isDouble();
    }

    // A kit value must survive the conversion to float: large doubles would become infinite.
    bool toFiniteFloat (double number, float& value)
    {
        if (! (std::abs (number) <= (double) std::numeric_limits<float>::max()))
            return false;

        value = (float) number;
        return true;
    }

    bool isUnsafeCharacter (juce::juce_wchar c)
    {
        return c < 32 || c == 127 || juce::CharPointer_ASCII ("/\\:*?\"<>|").indexOf (c) >= 0;
    }

    // Windows opens a device instead of a file for these names, with or without an extension.
    bool isDeviceName (const juce::String& word)
    {
        static const juce::StringArray devices { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" };

        if (devices.contains (word, true))
            return true;

        const auto port = word.substring (0, 3);
        return word.length() == 4
            && (port.equalsIgnoreCase ("COM") || port.equalsIgnoreCase ("LPT"))
            && juce::CharPointer_UTF8 ("0123456789\xc2\xb9\xc2\xb2\xc2\xb3").indexOf (word[3]) >= 0;
    }

    juce::String limitLength (const juce::String& stem)
    {
        return stem.length() > maxNameLength ? stem.substring (0, maxNameLength).trimEnd() : stem;
    }

    bool hasLongExponent (const juce::String& number)
    {
        for (auto p = number.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (c != 'e' && c != 'E')
                continue;

            if (*p == '+' || *p == '-')
                ++p;

            for (int digits = 0; p.isDigit(); ++p)
                if (++digits > maxExponentDigits)
                    return true;
        }

        return false;
    }

    juce::var jsonNumber (float value)
    {
        if (juce::exactlyEqual (value, std::trunc (value)) && std::abs (value) < 2147483648.0f)
            return (int) value;

        return (double) value;
    }

    bool startsWith (juce::String::CharPointerType p, const char* prefix)
    {
        return p.compareUpTo (juce::CharPointer_ASCII (prefix), (int) std::strlen (prefix)) == 0;
    }

    // Moves past a section that opens with `openerLength` characters and ends with `closer`;
    // false when it never ends.
    bool skipSection (juce::String::CharPointerType& p, int openerLength, const char* closer)
    {
        p += openerLength;
        const auto end = p.indexOf (juce::CharPointer_ASCII (closer));

        if (end < 0)
            return false;

        p += end + (int) std::strlen (closer);
        return true;
    }

    // An XML entity must be "&", letters, digits or "#", then ";". JUCE's reader would otherwise
    // jump to the next ";" anywhere in the text, or past the end of the text after "&#x".
    bool skipEntity (juce::String::CharPointerType& p)
    {
        auto end = p + 1;

        while (end.isLetterOrDigit() || *end == '#')
            ++end;

        if (*end != ';' || end == p + 1)
            return false;

        p = end + 1;
        return true;
    }

    // Moves past a start tag, `p` at its "<"; a tag ending in "/>" closes itself again. Tags may
    // not hold "<" (XML forbids it even in attribute values).
    bool skipTag (juce::String::CharPointerType& p, int& depth)
    {
        juce::juce_wchar previous = 0;

        for (++p; ! p.isEmpty();)
        {
            const auto c = *p;

            if (c == '<')
                return false;

            if (c == '&')
            {
                if (! skipEntity (p))
                    return false;

                previous = ';';
                continue;
            }

            if (c == '"' || c == '\'')
            {
                for (++p; *p != c;)
                {
                    if (p.isEmpty())
                        return true;

                    if (*p == '<')
                        return false;

                    if (*p != '&')
                        ++p;
                    else if (! skipEntity (p))
                        return false;
                }

                ++p;
                previous = c;
                continue;
            }

            ++p;

            if (c == '>')
            {
                if (previous == '/')
                    --depth;

                return true;
            }

            previous = c;
        }

        return true;
    }
} // namespace

    // True when JUCE's XML reader can take the text safely: elements nest at most maxNesting
    // deep, no document type (its entities could expand without bound), only well-formed
    // entities, and processing instructions only before the first element. The scan follows
    // the reader's own reading of comments, processing instructions, CDATA sections and tags,
    // so it never counts fewer levels than the reader enters.
    bool withinXmlLimits (const juce::String& text)
    {
        int depth = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            if (*p == '&')
            {
                if (! skipEntity (p))
                    return false;
            }
            else if (*p != '<')
            {
                ++p;
            }
            else if (startsWith (p, "<!--"))
            {
                if (! skipSection (p, 4, "-->"))
                    return true;
            }
            else if (startsWith (p, "<![CDATA["))
            {
                if (! skipSection (p, 9, "]]>"))
                    return true;
            }
            else if (p[1] == '?')
            {
                // Inside an element the reader loops forever on a processing instruction
                // followed by text.
                if (depth > 0)
                    return false;

                if (! skipSection (p, 2, "?>"))
                    return true;
            }
            else if (p[1] == '!')
            {
                return false;
            }
            else if (p[1] == '/')
            {
                depth = juce::jmax (0, depth - 1);

                if (! skipSection (p, 2, ">"))
                    return true;
            }
            else if (++depth > maxNesting || ! skipTag (p, depth))
            {
                return false;
            }
        }

        return true;
    }

    // True when JUCE's JSON reader can take the text safely: at most maxNesting levels,
    // maxJsonMembers members and numbers of bounded length. Strings are skipped as the reader
    // reads them (double or single quotes, a backslash escaping the next character).
    bool withinJsonLimits (const juce::String& text)
    {
        int depth = 0, members = 0, digits = 0, digitLimit = maxNumberDigits;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (juce::CharacterFunctions::isDigit (c))
            {
                if (++digits > digitLimit)
                    return false;

                continue;
            }

            digits = 0;

            if (c == 'e' || c == 'E')
                digitLimit = maxExponentDigits;
            else if (c != '-' && c != '+')
                digitLimit = maxNumberDigits;

            if (c == '"' || c == '\'')
            {
                while (! p.isEmpty() && *p != c)
                    if (p.getAndAdvance() == '\\' && ! p.isEmpty())
                        ++p;

                if (! p.isEmpty())
                    ++p;
            }
            else if (c == '-')
            {
                // The reader takes the character after a minus sign as a digit, whatever it is (a
                // quote too), and steps past the end of the text when there is none.
                p = p.findEndOfWhitespace();

                if (p.isEmpty())
                    return false;

                digits = juce::CharacterFunctions::isDigit (p.getAndAdvance()) ? 1 : 0;
            }
            else if (c == '{' || c == '[')
            {
                if (++depth > maxNesting)
                    return false;
            }
            else if (c == '}' || c == ']')
            {
                depth = juce::jmax (0, depth - 1);
            }
            else if (c == ':' && ++members > maxJsonMembers)
            {
                return false;
            }
        }

        return true;
    }

namespace
{
    // Stores the bytes. The stream is unbuffered so that every write reports its own result, and
    // it is flushed to the disk before the caller moves the file into place.
    bool writeData (const juce::File& file, const void* data, size_t size)
    {
        juce::FileOutputStream out (file, 0);

        if (! out.openedOk())
            return false;

        const auto written = size == 0 || out.write (data, size);
        out.flush();
        return written && out.getStatus().wasOk();
    }
}

juce::String sanitizeName (const juce::String& name)
{
    // One pass that stops once the stem is full, so a name of any length costs at most one walk
    // over it (only white space and leading dots are stepped over beyond the stem). White space
    // is what juce::String::trim removes (blank, tab to carriage return); after the replacement
    // of control characters by "-" only the blank is left of it.
    const auto isSpace = [] (juce::juce_wchar c) { return c == ' ' || (c >= 9 && c <= 13); };
    const auto safe = [] (juce::juce_wchar c) { return isUnsafeCharacter (c) ? (juce::juce_wchar) '-' : c; };

    auto p = name.getCharPointer().findEndOfWhitespace();

    while (*p == '.')
        for (++p; *p == ' ';)
            ++p;

    juce::juce_wchar kept[maxNameLength];
    int length = 0;

    while (length < maxNameLength && ! p.isEmpty())
    {
        if (! isSpace (*p))
        {
            kept[length++] = safe (p.getAndAdvance());
            continue;
        }

        // A run of white space is kept only when more text follows it.
        auto end = p;

        while (isSpace (*end))
            ++end;

        if (end.isEmpty())
            break;

        while (p != end && length < maxNameLength)
            kept[length++] = safe (p.getAndAdvance());
    }

    auto stem = juce::String (juce::CharPointer_UTF32 (kept), juce::CharPointer_UTF32 (kept + length)).trimEnd();
    const auto device = stem.upToFirstOccurrenceOf (".", false, false).trimEnd();

    if (isDeviceName (device))
        stem = limitLength (device + "-" + stem.substring (device.length()));

    return stem;
}

juce::String toJson (const juce::String& name, const std::vector<KitValue>& values)
{
    juce::DynamicObject::Ptr params (new juce::DynamicObject());

    for (const auto& entry : values)
        params->setProperty (entry.id, jsonNumber (entry.value));

    juce::DynamicObject::Ptr kit (new juce::DynamicObject());
    kit->setProperty ("format", kitFormat);
    kit->setProperty ("version", 1);
    kit->setProperty ("product", productName);
    kit->setProperty ("name", name);
    kit->setProperty ("params", params.get());

    return juce::JSON::toString (kit.get(), false, 15) + "\n";
}

KitLoadResult parseJson (const juce::String& text)
{
    const auto json = withinJsonLimits (text) ? juce::JSON::parse (text) : juce::var();
    const auto* kit = json.getDynamicObject();

    if (kit == nullptr || textOf (kit->getProperty ("format")) != kitFormat)
        return failure ("Not a kit file");

    const auto product = textOf (kit->getProperty ("product"));

    if (product != productName)
        return failure (product.isEmpty() ? juce::String ("Not a Tamboro kit")
                                          : "This kit is for " + product + ", not " + productName);

    const auto& version = kit->getProperty ("version");

    if (! isNumber (version))
        return failure ("Damaged kit");

    const auto generation = std::trunc ((double) version);

    if (! (generation > 0))
        return failure ("Damaged kit");

    if (generation > 1)
        return failure ("Made by a newer Tamboro");

    const auto* params = kit->getProperty ("params").getDynamicObject();

    if (params == nullptr)
        return failure ("Damaged kit");

    KitLoadResult result;
    result.name = sanitizeName (textOf (kit->getProperty ("name")));

    for (const auto& member : params->getProperties())
    {
        float value = 0.0f;

        if ((isNumber (member.value) || member.value.isBool()) && toFiniteFloat ((double) member.value, value))
            result.values.push_back ({ member.name.toString(), value });
    }

    return result;
}

KitLoadResult parsePreset (const juce::String& text)
{
    const auto root = withinXmlLimits (text) ? juce::XmlDocument::parse (text) : nullptr;

    if (root == nullptr || root->getTagName() != "Quorvane" || root->getStringAttribute ("kind") != "preset")
        return failure ("Not a kit file");

    const auto product = root->getStringAttribute ("product");

    if (product != productName)
        return failure ("This preset is for " + product + ", not " + productName);

    KitLoadResult result;

    if (const auto* preset = root->getFirstChildElement())
    {
        for (const auto* param : preset->getChildIterator())
        {
            const auto id = param->getStringAttribute ("id");
            float value = 0.0f;

            const auto number = param->getStringAttribute ("value");

            if (param->getTagName() == "PARAM" && id.isNotEmpty() && param->hasAttribute ("value")
                && ! hasLongExponent (number) && toFiniteFloat (number.getDoubleValue(), value))
                result.values.push_back ({ id, value });
        }
    }

    if (result.values.empty())
        return failure ("Damaged preset");

    return result;
}

juce::String textFromBytes (const juce::MemoryBlock& bytes)
{
    static constexpr juce::uint32 smallestCodePoint[] = { 0, 0x80, 0x800, 0x10000 };
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    const auto size = bytes.getSize();

    for (size_t i = 0; i < size;)
    {
        const auto lead = data[i];
        const int extra = lead < 0x80 ? 0 : lead < 0xc0 ? -1 : lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : lead < 0xf8 ? 3 : -1;

        if (lead == 0 || extra < 0 || size - i <= (size_t) extra)
            return {};

        auto codePoint = (juce::uint32) (extra == 0 ? lead : lead & (0x3f >> extra));

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = data[i + (size_t) k];

            if ((next & 0xc0) != 0x80)
                return {};

            codePoint = (codePoint << 6) | (juce::uint32) (next & 0x3f);
        }

        if (codePoint < smallestCodePoint[extra] || (codePoint >= 0xd800 && codePoint < 0xe000) || codePoint > 0x10ffff)
            return {};

        i += (size_t) extra + 1;
    }

    const auto* text = static_cast<const char*> (bytes.getData());
    return juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + size));
}

bool isRegularFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file.existsAsFile();
   #else
    struct stat info {};
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
        && S_ISREG (info.st_mode);
   #endif
}

bool readFile (const juce::File& file, juce::MemoryBlock& bytes, juce::int64 maxBytes)
{
    bytes.reset();

   #if JUCE_WINDOWS
    if (! file.existsAsFile() || file.getSize() > maxBytes)
        return false;

    // Reads one byte beyond the limit, so a file that grew since its size was taken is refused.
    juce::FileInputStream in (file);
    return in.openedOk()
        && in.readIntoMemoryBlock (bytes, (ssize_t) maxBytes + 1) <= (size_t) maxBytes
        && in.getStatus().wasOk();
   #else
    // Opened without blocking and checked on the open handle, not by name: a FIFO would block
    // open() until a writer came and a device could be read without end, and either could take
    // the file's place between a check by name and the open.
    const auto path = file.getFullPathName();
    const int fd = path.isEmpty() ? -1 : ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return false;

    struct stat info {};
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maxBytes;

    // Reads up to one byte beyond the limit, so a file that grew since its size was taken is refused.
    const auto limit = (size_t) maxBytes + 1;
    size_t used = 0;

    if (ok)
        bytes.setSize (juce::jmin (limit, (size_t) info.st_size + 1));

    while (ok && used < limit)
    {
        if (used == bytes.getSize())
            bytes.setSize (juce::jmin (limit, used * 2));

        const auto got = ::read (fd, juce::addBytesToPointer (bytes.getData(), used), bytes.getSize() - used);

        if (got > 0)
            used += (size_t) got;
        else if (got == 0)
            break;
        else if (errno != EINTR)
            ok = false;
    }

    ::close (fd);
    ok = ok && used <= (size_t) maxBytes;
    bytes.setSize (ok ? used : 0);
    return ok;
   #endif
}

juce::File getFolder (juce::String& folderText)
{
    if (folderText.isEmpty())
        folderText = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                         .getChildFile ("Quorvane").getChildFile ("Tamboro").getChildFile ("Kits")
                         .getFullPathName();

    return juce::File (folderText);
}

bool replaceWithData (const juce::File& target, const void* data, size_t size)
{
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    return writeData (temporary.getFile(), data, size) && temporary.overwriteTargetFileWithTemporary();
}

bool replaceWithText (const juce::File& target, const juce::String& text)
{
    const auto data = text.removeCharacters ("\r");
    return replaceWithData (target, data.toRawUTF8(), data.getNumBytesAsUTF8());
}

juce::File getKitFile (juce::String& folderText, const juce::String& name)
{
    const auto stem = sanitizeName (name);

    if (stem.isEmpty())
        return {};

    // Joined as text rather than with getChildFile, which would read a stem starting with "~"
    // as the home folder.
    return juce::File (getFolder (folderText).getFullPathName() + juce::File::getSeparatorString() + stem + kitExtension);
}

juce::StringArray listNames (juce::String& folderText)
{
    juce::StringArray names;

    // Only kits that can be loaded by the name shown: a name that is its own sanitised stem
    // (others, such as "a:b" or one of 41 characters, would be looked up under another file),
    // in a regular file within the size limit. Damaged contents are not known without reading
    // every file, so those kits are listed; stepping passes over them and they can be deleted.
    for (const auto& file : getFolder (folderText).findChildFiles (juce::File::findFiles, false,
                                                                   juce::String ("*") + kitExtension,
                                                                   juce::File::FollowSymlinks::yes))
    {
        const auto stem = file.getFileNameWithoutExtension();

        if (stem.isNotEmpty() && sanitizeName (stem) == stem && isRegularFile (file) && file.getSize() <= maxFileBytes)
            names.add (stem);
    }

    // Spellings that differ only in case (possible on case-sensitive disks) keep a fixed order.
    std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b)
    {
        const auto natural = a.compareNatural (b);
        return natural != 0 ? natural < 0 : a.compare (b) < 0;
    });
    return names;
}

juce::String findName (juce::String& folderText, const juce::String& name)
{
    const auto wanted = sanitizeName (name);
    const auto names = listNames (folderText);

    // The spelling asked for wins, so that of "Rock" and "ROCK" each loads its own file.
    if (names.contains (wanted))
        return wanted;

    for (const auto& listed : names)
        if (listed.equalsIgnoreCase (wanted))
            return listed;

    return {};
}

KitLoadResult load (juce::String& folderText, const juce::String& name)
{
    const auto found = findName (folderText, name);
    const auto file = getKitFile (folderText, found.isNotEmpty() ? found : name);
    juce::MemoryBlock bytes;

    if (! readFile (file, bytes))
        return failure ("Kit not found");

    auto result = parseJson (textFromBytes (bytes));

    if (result.error.isEmpty())
        result.name = file.getFileNameWithoutExtension();

    return result;
}

bool save (juce::String& folderText, const juce::String& name, const std::vector<KitValue>& values)
{
    const auto stem = sanitizeName (name);

    if (stem.isEmpty())
        return false;

    const auto folder = getFolder (folderText);

    if (! folder.isDirectory() && folder.createDirectory().failed())
        return false;

    const auto listed = listNames (folderText);
    const auto target = getKitFile (folderText, stem);

    // The temporary file is hidden, so the listing never shows one left behind by a crash.
    if (! replaceWithText (target, toJson (stem, values)))
        return false;

    // A kit saved under a new spelling of an existing name replaces every other spelling. On a
    // case-sensitive disk an old spelling is another file and goes; otherwise it is the file
    // just written, and is renamed to the new spelling.
    for (const auto& found : listed)
    {
        if (found == stem || ! found.equalsIgnoreCase (stem))
            continue;

        const auto old = getKitFile (folderText, found);

        if (old != target)
            old.deleteFile();
        else
            old.moveFileTo (target);
    }

    return true;
}
}
