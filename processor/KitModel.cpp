// The kit model: which kit the instrument plays (factory, user or custom),
// loading, stepping, saving, deleting and importing kits, and whether the
// current sound still equals the kit's stored values.
//
// Kit values are whole numbers in each parameter's own units (0..127 or a
// choice index), one entry per kit parameter in parameter order.
#include "processor/TamboroProcessor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "exchange/FileHelpers.h"
#include "exchange/KitNameRules.h"

namespace {

// One override in a factory kit: a parameter ID and its whole-number value in that parameter's own
// units. clampKitValues looks entries up by kit parameter, so an ID that matches none of them has
// no effect.
struct FactoryKitEntry {
    const char* id;
    int value;
};

// A named overlay on the parameter defaults. Null entries with a count of 0 stand for the plain
// defaults, and count keeps the null from being read.
struct FactoryKitRow {
    const char* name;
    const FactoryKitEntry* entries;
    int count;
};

// Each factory kit is the parameter defaults overlaid with its entries.
// clang-format off
constexpr FactoryKitEntry kDryRoom[] = {
    {"bd_decay", 30}, {"bd_level", 70}, {"sd_decay", 28}, {"sd_snappy", 80}, {"sd_level", 70},
    {"rs_decay", 24}, {"hh_decay", 40}, {"hh_pan", 74},   {"cy_decay", 44},  {"cy_pan", 54},
    {"ma_decay", 28}, {"ma_pan", 80},   {"cl_decay", 34}, {"cl_pan", 50},    {"hb_decay", 38},
    {"hb_pan", 78},   {"lb_decay", 38}, {"lb_pan", 50},   {"lc_decay", 44},  {"cb_decay", 30},
    {"tb_decay", 60}, {"gu_decay", 48}, {"mb_decay", 40}, {"comp", 40},
};

constexpr FactoryKitEntry kTapeDisco[] = {
    {"bd_tune", 58},     {"bd_decay", 56},    {"bd_drive", 10},    {"bd_dist_type", 2}, {"sd_decay", 50},
    {"sd_snappy", 74},   {"sd_rev", 46},      {"hh_tune", 72},     {"hh_decay", 50},    {"hh_pan", 76},
    {"cy_rev", 30},      {"cy_pan", 52},      {"cl_dly", 52},      {"cl_pan", 44},      {"cb_dly", 44},
    {"cb_pan", 84},      {"tb_pan", 82},      {"tb_rev", 20},      {"ma_pan", 44},      {"rev_decay", 64},
    {"rev_tone", 70},    {"dly_time", 7},     {"dly_pp", 1},       {"dly_fdbk", 56},    {"dly_tone", 40},
    {"dly_level", 70},   {"master_dist", 3},  {"master_drive", 4}, {"comp", 8},         {"volume", 98},
};

constexpr FactoryKitEntry kBossaNight[] = {
    {"bd_decay", 36},  {"bd_level", 58},  {"sd_snappy", 44}, {"sd_level", 52},  {"sd_rev", 40},
    {"rs_rev", 60},    {"rs_pan", 50},    {"hh_decay", 46},  {"hh_level", 52},  {"hh_pan", 76},
    {"cy_level", 50},  {"cy_rev", 40},    {"ma_pan", 86},    {"ma_rev", 30},    {"cl_level", 58},
    {"cl_rev", 64},    {"cl_pan", 40},    {"hb_tune", 61},   {"hb_decay", 58},  {"hb_level", 76},
    {"hb_pan", 88},    {"hb_rev", 36},    {"lb_tune", 61},   {"lb_decay", 58},  {"lb_level", 76},
    {"lb_pan", 40},    {"lb_rev", 36},    {"lc_tune", 60},   {"lc_decay", 66},  {"lc_level", 76},
    {"lc_pan", 56},    {"lc_rev", 36},    {"cb_level", 52},  {"gu_pan", 78},    {"gu_rev", 30},
    {"rev_decay", 100}, {"rev_tone", 28}, {"rev_hpf", 50},   {"rev_level", 90}, {"vel_depth", 100},
    {"volume", 104},
};

constexpr FactoryKitEntry kIronRhythm[] = {
    {"bd_tune", 60},     {"bd_drive", 30},    {"bd_dist_type", 5}, {"sd_decay", 36},    {"sd_snappy", 96},
    {"sd_drive", 36},    {"sd_dist_type", 6}, {"sd_level", 92},    {"sd_rev", 30},      {"rs_drive", 36},
    {"rs_dist_type", 3}, {"hh_tune", 84},     {"hh_decay", 44},    {"hh_drive", 20},    {"hh_dist_type", 1},
    {"cy_tune", 80},     {"cb_tune", 74},     {"cb_level", 80},    {"cb_drive", 24},    {"cb_dist_type", 5},
    {"cb_rev", 26},      {"cb_pan", 46},      {"mb_tune", 78},     {"mb_decay", 64},    {"mb_level", 82},
    {"mb_drive", 22},    {"mb_dist_type", 3}, {"mb_rev", 30},      {"mb_pan", 82},      {"tb_pan", 78},
    {"rev_decay", 30},   {"rev_tone", 100},   {"rev_hpf", 88},     {"rev_level", 80},   {"master_dist", 2},
    {"master_drive", 3}, {"comp", 10},        {"volume", 76},
};
// clang-format on

constexpr FactoryKitRow FactoryKitTable[] = {
    {"Factory Tamboro", nullptr, 0},
    {"Dry Room", kDryRoom, static_cast<int>(std::size(kDryRoom))},
    {"Tape Disco", kTapeDisco, static_cast<int>(std::size(kTapeDisco))},
    {"Bossa Night", kBossaNight, static_cast<int>(std::size(kBossaNight))},
    {"Iron Rhythm", kIronRhythm, static_cast<int>(std::size(kIronRhythm))},
};
// Taken from the table, so a new row is listed, stepped through and matched without further
// change. Row names also serve as keys: saved projects find their factory kit by name, and one
// whose name is gone from the table comes back as custom.
constexpr int kNumFactoryKits = static_cast<int>(std::size(FactoryKitTable));

// These three words are written to the project as kitSrc, and setStateInformation compares them
// with literals of its own. A word changed only here would make saved kits miss their branch
// there.
constexpr const char* kFactory = "factory";
constexpr const char* kUser = "user";
constexpr const char* kCustom = "custom";
constexpr const char* kCustomName = "Custom";
constexpr const char* kPresetExtension = ".tmbrpreset";
// The limit for a numbered import name, with its suffix counted in.
constexpr int kMaxKitNameLength = 40;
constexpr int kLastNameSuffix = 9999;

// A parameter's value in its own units.
float plainValue(const juce::RangedAudioParameter& parameter) {
    // getValue is the normalised 0..1 position; the parameter's range turns it into units such as
    // 0..127.
    return parameter.convertFrom0to1(parameter.getValue());
}

}  // namespace

// Keeps table order, because setStateInformation uses an index into this list as the row for
// getFactoryKitValues.
juce::StringArray TamboroProcessor::getFactoryKitNames() {
    juce::StringArray names;
    for (const auto& row : FactoryKitTable) names.add(row.name);
    return names;
}

// Automation can leave a parameter between whole numbers, so values are rounded: 63.6 is reported
// as 64. The entries follow kitParameters, the same order clampKitValues produces, which lets
// kitValuesEqual compare the two lists directly.
std::vector<KitValue> TamboroProcessor::getCurrentKitValues() const {
    std::vector<KitValue> values;
    values.reserve(kitParameters.size());
    for (const auto* parameter : kitParameters)
        values.push_back({parameter->getParameterID(), std::round(plainValue(*parameter))});
    return values;
}

// Compares position by position, so the same values in another order count as different. Bring a
// list from a file or table through clampKitValues first.
bool TamboroProcessor::kitValuesEqual(const std::vector<KitValue>& a, const std::vector<KitValue>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const KitValue& x, const KitValue& y) {
        return x.id == y.id && juce::exactlyEqual(std::round(x.value), std::round(y.value));
    });
}

// Turns any list into a complete one: exactly one entry per kit parameter, in parameter order.
// Unknown IDs are dropped, missing parameters get their default, and values outside the range move
// to its nearer end, so 200 in a 0..127 parameter becomes 127.
std::vector<KitValue> TamboroProcessor::clampKitValues(const std::vector<KitValue>& values) const {
    std::vector<KitValue> clamped;
    clamped.reserve(kitParameters.size());
    for (const auto* parameter : kitParameters) {
        const auto id = parameter->getParameterID();
        const auto& range = parameter->getNormalisableRange();
        // A kit that lists a parameter twice means its later value.
        const auto last = std::find_if(values.rbegin(), values.rend(), [&](const KitValue& v) { return v.id == id; });
        // The finite check has to come before jlimit, whose comparisons would let a NaN through.
        // When the later of two duplicates is not finite the default is used, not the earlier
        // value.
        const float value = last != values.rend() && std::isfinite(last->value)
                                ? juce::jlimit(range.start, range.end, last->value)
                                : parameter->convertFrom0to1(parameter->getDefaultValue());
        clamped.push_back({id, std::round(value)});
    }
    return clamped;
}

// A row outside the table gives an empty list, unlike row 0, which has no entries of its own but
// still yields a full list of defaults.
std::vector<KitValue> TamboroProcessor::getFactoryKitValues(int row) const {
    if (row < 0 || row >= kNumFactoryKits) return {};
    const auto& kit = FactoryKitTable[row];
    std::vector<KitValue> entries;
    for (int i = 0; i < kit.count; ++i)
        entries.push_back({kit.entries[i].id, static_cast<float>(kit.entries[i].value)});
    return clampKitValues(entries);
}

// Clamping here guarantees that clamped[i] belongs to kitParameters[i], whatever list the caller
// passes. Each change is wrapped in a gesture so the host sees it as a finished edit.
void TamboroProcessor::applyKitValues(const std::vector<KitValue>& values) {
    const auto clamped = clampKitValues(values);
    for (size_t i = 0; i < kitParameters.size(); ++i) {
        auto* parameter = kitParameters[i];
        const float normalised = parameter->convertTo0to1(clamped[i].value);
        // Parameters already in place are skipped, so the host gets no empty edits. The tolerance
        // only absorbs float error: one step of a linear 0..127 range is about 0.0079.
        if (std::abs(normalised - parameter->getValue()) < 0.000001f) continue;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(normalised);
        parameter->endChangeGesture();
    }
}

// Replaces the whole kit identity under one lock, so getKitInfo can't pair one kit's name with
// another's values. The values are copied, so callers may pass the address of a local. A null
// pointer means there is no reference to compare with.
void TamboroProcessor::setKitState(const juce::String& source, const juce::String& name,
                                   const std::vector<KitValue>* values, bool markedEdited) {
    const juce::ScopedLock lock(kitLock);
    kitSource = source;
    kitName = name;
    kitHasValues = values != nullptr;
    kitValues = values != nullptr ? *values : std::vector<KitValue>{};
    kitMarkedEdited = markedEdited;
}

// Edited is worked out on each call, so turning a control back to its stored value clears it. It
// stays set for a kit without reference values, and for one marked edited when a project was
// loaded.
KitInfo TamboroProcessor::getKitInfo() const {
    const auto current = getCurrentKitValues();
    const juce::ScopedLock lock(kitLock);
    return {kitSource, kitName, kitMarkedEdited || !kitHasValues || !kitValuesEqual(current, kitValues)};
}

// Finds a kit by sound alone. Factory rows are tried first, so a user kit with identical values is
// reported as the factory one; among equal user kits the first listed wins.
void TamboroProcessor::identifyKitAfterLoad() {
    const auto current = getCurrentKitValues();
    for (int row = 0; row < kNumFactoryKits; ++row) {
        const auto values = getFactoryKitValues(row);
        if (kitValuesEqual(current, values)) {
            setKitState(kFactory, FactoryKitTable[row].name, &values, false);
            return;
        }
    }
    for (const auto& name : kitfiles::listNames(kitsFolder)) {
        const auto kit = kitfiles::load(kitsFolder, name);
        if (kit.error.isNotEmpty()) continue;
        // Clamped as loadKit would do it, so a file that omits some parameters is compared by the
        // sound it would give.
        const auto values = clampKitValues(kit.values);
        if (kitValuesEqual(current, values)) {
            setKitState(kUser, kit.name, &values, false);
            return;
        }
    }
    setKitState(kCustom, kCustomName, nullptr, false);
}

// Returns empty text on success, else the message to show. Any source other than "factory" is
// looked up in the user folder. Every error returns before applyKitValues, so a failed load leaves
// both sound and kit identity as they were.
juce::String TamboroProcessor::loadKit(const juce::String& source, const juce::String& name) {
    if (source == kFactory) {
        for (int row = 0; row < kNumFactoryKits; ++row) {
            if (name != FactoryKitTable[row].name) continue;
            const auto values = getFactoryKitValues(row);
            applyKitValues(values);
            setKitState(kFactory, name, &values, false);
            return {};
        }
        return "Kit not found";
    }

    const auto kit = kitfiles::load(kitsFolder, name);
    if (kit.error.isNotEmpty()) return kit.error;
    const auto values = clampKitValues(kit.values);
    applyKitValues(values);
    setKitState(kUser, kit.name, &values, false);
    return {};
}

// Factory and user kits form one ring, in that order, which wraps at both ends. A direction of 1
// or more steps forward; anything else, 0 included, steps back.
juce::String TamboroProcessor::stepKit(int direction) {
    struct Entry {
        juce::String source, name;
    };
    std::vector<Entry> kits;
    for (const auto& name : getFactoryKitNames()) kits.push_back({kFactory, name});
    for (const auto& name : kitfiles::listNames(kitsFolder)) kits.push_back({kUser, name});

    // The current kit: the entry of its exact spelling, else the last one of the same name
    // (kitnames::sameName).
    const auto current = getKitInfo();
    int found = -1, exact = -1;
    for (size_t i = 0; i < kits.size(); ++i) {
        if (kits[i].source != current.source || !kitnames::sameName(kits[i].name, current.name)) continue;
        found = static_cast<int>(i);
        if (kits[i].name == current.name && exact < 0) exact = found;
    }
    if (exact >= 0) found = exact;

    // Kits that do not load (a damaged file) are passed over; the factory kits always load.
    const int count = static_cast<int>(kits.size());
    // A custom sound is not in the ring. Starting just outside it makes the first step forward
    // land on entry 0 and the first step back on the last entry.
    int next = found >= 0 ? found : (direction >= 1 ? -1 : count);
    juce::String error;
    for (int tried = 0; tried < count; ++tried) {
        // Adding count before the remainder keeps the index from going negative: with 5 kits,
        // stepping back from 0 gives (0 - 1 + 5) % 5 = 4.
        next = direction >= 1 ? (next + 1) % count : (next - 1 + count) % count;
        const auto& entry = kits[static_cast<size_t>(next)];
        error = loadKit(entry.source, entry.name);
        if (error.isEmpty()) break;
    }
    return error;
}

// The kit is known afterwards by its sanitized name, not the text typed. The values just written
// become the reference, so it shows as unedited at once; if saving fails, the former identity
// stays.
juce::String TamboroProcessor::saveKit(const juce::String& name) {
    const auto stem = kitfiles::sanitizeName(name);
    if (stem.isEmpty()) return "Name the kit";
    const auto values = getCurrentKitValues();
    if (!kitfiles::save(kitsFolder, stem, values)) return "Can't save the kit";
    setKitState(kUser, stem, &values, false);
    return {};
}

juce::String TamboroProcessor::deleteKit(const juce::String& name) {
    const auto found = kitfiles::findName(kitsFolder, name);
    if (found.isEmpty() || !kitfiles::getKitFile(kitsFolder, found).deleteFile()) return "Can't delete the kit";

    // The playing sound stays, but it no longer belongs to a kit in the library (unless its own
    // spelling is another file, on a case-sensitive disk).
    const auto current = getKitInfo();
    // The folder is listed again after the deletion, so the deleted file can't count as the
    // playing kit's own.
    if (current.source == kUser && kitnames::sameName(current.name, found) &&
        !kitfiles::listNames(kitsFolder).contains(current.name))
        setKitState(kCustom, kCustomName, nullptr, false);
    return {};
}

// Parses, names and clamps the kit, then reuses an equal stored one or saves it under a free name,
// and loads it. storedName is set once the kit is in the library, so it is filled even if the
// final loadKit reports an error; earlier errors leave it untouched.
juce::String TamboroProcessor::importKitFile(const juce::String& fileName, const juce::MemoryBlock& bytes,
                                             juce::String& storedName) {
    const auto text = filehelpers::textFromBytes(bytes);
    const auto parsed =
        kitnames::endsWithFolded(fileName, kPresetExtension) ? kitfiles::parsePreset(text) : kitfiles::parseJson(text);
    if (parsed.error.isNotEmpty()) return parsed.error;

    auto name = parsed.name;
    if (name.isEmpty()) {
        // Both kinds of slash are cut because the name may carry a path from either kind of
        // system. Only the last extension goes: "kits/Deep.v2.json" leaves "Deep.v2" to be
        // sanitized.
        const auto leaf = fileName.fromLastOccurrenceOf("/", false, false).fromLastOccurrenceOf("\\", false, false);
        name = kitfiles::sanitizeName(leaf.upToLastOccurrenceOf(".", false, false));
    }
    if (name.isEmpty()) name = "Imported kit";

    const auto values = clampKitValues(parsed.values);

    // The same kit imported again is loaded, not stored twice.
    const auto existing = kitfiles::findName(kitsFolder, name);
    if (existing.isNotEmpty()) {
        const auto kit = kitfiles::load(kitsFolder, existing);
        // A stored kit that can't be read counts as different, so the import moves on to a
        // numbered name.
        if (kit.error.isEmpty() && kitValuesEqual(clampKitValues(kit.values), values)) {
            storedName = kit.name;
            return loadKit(kUser, kit.name);
        }
    }

    // A different kit of the same name gets the first free " 2", " 3", ... behind it.
    const auto base = kitfiles::sanitizeName(name);
    const auto taken = kitfiles::listNames(kitsFolder);
    auto stored = base;
    const auto isTaken = [&taken](const juce::String& candidate) {
        return std::any_of(taken.begin(), taken.end(),
                           [&candidate](const juce::String& listed) { return kitnames::sameName(listed, candidate); });
    };
    if (isTaken(base)) {
        for (int n = 2; n <= kLastNameSuffix; ++n) {
            const auto suffix = " " + juce::String(n);
            // The base is shortened to make room for the suffix: a 40-character base keeps 38
            // characters before " 2" and 37 before " 10". Trimming the end avoids a double blank
            // where the cut falls after a space.
            const auto candidate =
                kitnames::trimEnd(kitnames::cutAtCharacter(base, kMaxKitNameLength - suffix.length())) + suffix;
            if (!isTaken(candidate)) {
                stored = candidate;
                break;
            }
        }
    }

    if (!kitfiles::save(kitsFolder, stored, values)) return "Can't save the kit";
    storedName = stored;
    // Loading from the library sets the sound and kit identity the same way as when the user picks
    // the kit.
    return loadKit(kUser, stored);
}
