#include "KitFiles.h"

#include "exchange/FileHelpers.h"
#include "exchange/KitNameRules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace kitfiles {
namespace {
constexpr const char* kitFormat = "quorvane-kit";
constexpr const char* productName = "Tamboro";
constexpr const char* kitExtension = ".kit";
constexpr int maxNameLength = 40;

KitLoadResult failure(const juce::String& error) { return {{}, {}, error}; }

// A member read as text. Objects and arrays have no text of their own (JUCE would give a
// memory address or "[Array]"), so they read as empty.
juce::String textOf(const juce::var& value) {
    return value.isObject() || value.isArray() ? juce::String() : value.toString();
}

bool isNumber(const juce::var& value) { return value.isInt() || value.isInt64() || value.isDouble(); }

// A kit value must survive the conversion to float: large doubles would become infinite.
bool toFiniteFloat(double number, float& value) {
    if (!(std::abs(number) <= (double)std::numeric_limits<float>::max())) return false;

    value = (float)number;
    return true;
}

// Whole code points are compared (CharPointer_ASCII::indexOf compares only the lowest byte,
// and would take U+592A and U+017C for "*" and "|").
bool isUnsafeCharacter(juce::juce_wchar c) {
    return c < 32 || c == 127 || std::u32string_view(U"/\\:*?\"<>|").find((char32_t)c) != std::u32string_view::npos;
}

// Windows opens a device instead of a file for these names, with or without an extension.
bool isDeviceName(const juce::String& word) {
    static const juce::StringArray devices{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};

    for (const auto& device : devices)
        if (kitnames::sameName(word, device)) return true;

    const auto port = word.substring(0, 3);
    return word.length() == 4 && (kitnames::sameName(port, "COM") || kitnames::sameName(port, "LPT")) &&
           juce::CharPointer_UTF8("0123456789\xc2\xb9\xc2\xb2\xc2\xb3").indexOf(word[3]) >= 0;
}

juce::String limitLength(const juce::String& stem) {
    return stem.length() > maxNameLength ? kitnames::trimEnd(kitnames::cutAtCharacter(stem, maxNameLength)) : stem;
}

juce::var jsonNumber(float value) {
    if (juce::exactlyEqual(value, std::trunc(value)) && std::abs(value) < 2147483648.0f) return (int)value;

    return (double)value;
}

}  // namespace

juce::String sanitizeName(const juce::String& name) {
    // One pass that stops once the stem is full, so a name of any length costs at most one walk
    // over it (only blanks and leading dots are stepped over beyond the stem). Blanks are those
    // of kitnames::isBlank (blank, tab to carriage return); after the replacement of control
    // characters by "-" only the blank is left of them. One code point beyond the stem is kept
    // to find where the last whole character of a longer name ends.
    const auto isSpace = kitnames::isBlank;
    const auto safe = [](juce::juce_wchar c) { return isUnsafeCharacter(c) ? (juce::juce_wchar)'-' : c; };

    auto p = name.getCharPointer();

    while (isSpace(*p)) ++p;

    while (*p == '.')
        for (++p; *p == ' ';) ++p;

    juce::juce_wchar kept[maxNameLength + 1];
    int length = 0;

    while (length <= maxNameLength && !p.isEmpty()) {
        if (!isSpace(*p)) {
            kept[length++] = safe(p.getAndAdvance());
            continue;
        }

        // A run of white space is kept only when more text follows it.
        auto end = p;

        while (isSpace(*end)) ++end;

        if (end.isEmpty()) break;

        while (p != end && length <= maxNameLength) kept[length++] = safe(p.getAndAdvance());
    }

    length = kitnames::characterPrefixLength(kept, length, maxNameLength);
    auto stem = kitnames::trimEnd(juce::String(juce::CharPointer_UTF32(kept), juce::CharPointer_UTF32(kept + length)));
    const auto device = kitnames::trimEnd(stem.upToFirstOccurrenceOf(".", false, false));

    if (isDeviceName(device)) stem = limitLength(device + "-" + stem.substring(device.length()));

    return stem;
}

juce::String toJson(const juce::String& name, const std::vector<KitValue>& values) {
    juce::DynamicObject::Ptr params(new juce::DynamicObject());

    for (const auto& entry : values) params->setProperty(entry.id, jsonNumber(entry.value));

    juce::DynamicObject::Ptr kit(new juce::DynamicObject());
    kit->setProperty("format", kitFormat);
    kit->setProperty("version", 1);
    kit->setProperty("product", productName);
    kit->setProperty("name", name);
    kit->setProperty("params", params.get());

    return juce::JSON::toString(kit.get(), false, 15) + "\n";
}

KitLoadResult parseJson(const juce::String& text) {
    const auto json = filehelpers::withinJsonLimits(text) ? juce::JSON::parse(text) : juce::var();
    const auto* kit = json.getDynamicObject();

    if (kit == nullptr || textOf(kit->getProperty("format")) != kitFormat) return failure("Not a kit file");

    const auto product = textOf(kit->getProperty("product"));

    if (product != productName)
        return failure(product.isEmpty() ? juce::String("Not a Tamboro kit")
                                         : "This kit is for " + product + ", not " + productName);

    const auto& version = kit->getProperty("version");

    if (!isNumber(version)) return failure("Damaged kit");

    const auto generation = std::trunc((double)version);

    if (!(generation > 0)) return failure("Damaged kit");

    if (generation > 1) return failure("Made by a newer Tamboro");

    const auto* params = kit->getProperty("params").getDynamicObject();

    if (params == nullptr) return failure("Damaged kit");

    KitLoadResult result;
    result.name = sanitizeName(textOf(kit->getProperty("name")));

    for (const auto& member : params->getProperties()) {
        float value = 0.0f;

        if ((isNumber(member.value) || member.value.isBool()) && toFiniteFloat((double)member.value, value))
            result.values.push_back({member.name.toString(), value});
    }

    return result;
}

KitLoadResult parsePreset(const juce::String& text) {
    const auto root = filehelpers::withinXmlLimits(text) ? juce::XmlDocument::parse(text) : nullptr;

    if (root == nullptr || root->getTagName() != "Quorvane" || root->getStringAttribute("kind") != "preset")
        return failure("Not a kit file");

    const auto product = root->getStringAttribute("product");

    if (product != productName) return failure("This preset is for " + product + ", not " + productName);

    KitLoadResult result;

    if (const auto* preset = root->getFirstChildElement()) {
        for (const auto* param : preset->getChildIterator()) {
            const auto id = param->getStringAttribute("id");
            float value = 0.0f;

            const auto number = param->getStringAttribute("value");

            if (param->getTagName() == "PARAM" && id.isNotEmpty() && param->hasAttribute("value") &&
                !filehelpers::hasLongExponent(number) && toFiniteFloat(number.getDoubleValue(), value))
                result.values.push_back({id, value});
        }
    }

    if (result.values.empty()) return failure("Damaged preset");

    return result;
}

juce::File getFolder(juce::String& folderText) {
    if (folderText.isEmpty())
        folderText = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                         .getChildFile("Quorvane")
                         .getChildFile("Tamboro")
                         .getChildFile("Kits")
                         .getFullPathName();

    return juce::File(folderText);
}

juce::File getKitFile(juce::String& folderText, const juce::String& name) {
    const auto stem = sanitizeName(name);

    if (stem.isEmpty()) return {};

    // Joined as text rather than with getChildFile, which would read a stem starting with "~"
    // as the home folder.
    return juce::File(getFolder(folderText).getFullPathName() + juce::File::getSeparatorString() + stem + kitExtension);
}

juce::StringArray listNames(juce::String& folderText) {
    juce::StringArray names;

    // Only kits that can be loaded by the name shown: a name that is its own sanitised stem
    // (others, such as "a:b" or one of 41 characters, would be looked up under another file),
    // in a regular file within the size limit. Damaged contents are not known without reading
    // every file, so those kits are listed; stepping passes over them and they can be deleted.
    for (const auto& file : getFolder(folderText)
                                .findChildFiles(juce::File::findFiles, false, juce::String("*") + kitExtension,
                                                juce::File::FollowSymlinks::yes)) {
        const auto stem = file.getFileNameWithoutExtension();

        if (stem.isNotEmpty() && sanitizeName(stem) == stem && filehelpers::isRegularFile(file) &&
            file.getSize() <= maxFileBytes)
            names.add(stem);
    }

    // Spellings that differ only in case (possible on case-sensitive disks) keep a fixed order.
    std::sort(names.begin(), names.end(), [](const juce::String& a, const juce::String& b) {
        const auto natural = kitnames::compareNatural(a, b);
        return natural != 0 ? natural < 0 : a.compare(b) < 0;
    });
    return names;
}

juce::String findName(juce::String& folderText, const juce::String& name) {
    const auto wanted = sanitizeName(name);
    const auto names = listNames(folderText);

    // The spelling asked for wins, so that of "Rock" and "ROCK" each loads its own file.
    if (names.contains(wanted)) return wanted;

    for (const auto& listed : names)
        if (kitnames::sameName(listed, wanted)) return listed;

    return {};
}

KitLoadResult load(juce::String& folderText, const juce::String& name) {
    const auto found = findName(folderText, name);
    const auto file = getKitFile(folderText, found.isNotEmpty() ? found : name);
    juce::MemoryBlock bytes;

    if (!filehelpers::readFile(file, bytes, maxFileBytes)) return failure("Kit not found");

    auto result = parseJson(filehelpers::textFromBytes(bytes));

    if (result.error.isEmpty()) result.name = file.getFileNameWithoutExtension();

    return result;
}

bool save(juce::String& folderText, const juce::String& name, const std::vector<KitValue>& values) {
    const auto stem = sanitizeName(name);

    if (stem.isEmpty()) return false;

    const auto folder = getFolder(folderText);

    if (!folder.isDirectory() && folder.createDirectory().failed()) return false;

    const auto listed = listNames(folderText);
    const auto target = getKitFile(folderText, stem);

    // The temporary file is hidden, so the listing never shows one left behind by a crash.
    if (!filehelpers::replaceWithText(target, toJson(stem, values))) return false;

    // A kit saved under a new spelling of an existing name replaces every other spelling. On a
    // case-sensitive disk an old spelling is another file and goes; otherwise it is the file
    // just written, and is renamed to the new spelling.
    for (const auto& found : listed) {
        if (found == stem || !kitnames::sameName(found, stem)) continue;

        const auto old = getKitFile(folderText, found);

        if (old != target) old.deleteFile();
        else old.moveFileTo(target);
    }

    return true;
}
}  // namespace kitfiles
