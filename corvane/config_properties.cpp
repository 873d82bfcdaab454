// Property maps into records: see config_properties.h.
//
// Each record kind has one table of its properties; a rule copies one value
// into its field. Text fields are filled by takeText, the one place where a
// value is cut to its field and the cut reported.
#include "corvane/config_properties.h"

#include <optional>

#include "corvane/adapter_messages.h"
#include "common/codepages.h"
#include "common/sync_mode.h"
#include "corvane/reply_tree.h"
#include "common/text.h"

namespace corvane {
namespace {

using text::tstring_view;

// The value of a property element: the text of the first child of its first
// child. None when that node is missing or holds no text.
std::optional<tstring_view> propertyValue(Node* property) {
  Node* holder = nodeFirstChild(property);
  Node* value = holder != nullptr ? nodeFirstChild(holder) : nullptr;
  if (value == nullptr || nodeType(value) != NODE_TEXT || nodeData(value) == nullptr) return std::nullopt;
  int length = nodeDataLength(value);
  const tchar* data = nodeData(value);
  return tstring_view(data, text::boundedLength(data, length > 0 ? static_cast<size_t>(length) : 0));
}

// Copies the value into a text field of N characters, cut to N - 1 with the
// KRTC104E report when it is longer.
template <size_t N>
void takeText(ConfigSyncState& state, tchar (&field)[N], tstring_view value) {
  if (value.size() > N - 1) state.reportFailure(adapter_messages::kStringTooLong);
  text::copyBounded(field, N, value);
}

// A one-character property: taken when the value is one of the allowed
// characters. A longer value is reported (KRTC104E) and not taken.
bool takeCharacter(ConfigSyncState& state, tchar& field, tstring_view value, tstring_view allowed) {
  if (value.size() > 1) {
    state.reportFailure(adapter_messages::kStringTooLong);
    return false;
  }
  if (value.size() != 1 || allowed.find(value[0]) == tstring_view::npos) return false;
  field = value[0];
  return true;
}

// The decimal number at the start of the text (blanks, then an optional
// sign, then digits; anything after them is ignored; no digits give 0),
// held to the range of the 16-bit field.
int16_t decimalOrder(tstring_view value) {
  size_t at = 0;
  while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
  bool negative = false;
  if (at < value.size() && (value[at] == '-' || value[at] == '+')) negative = value[at++] == '-';
  int32_t magnitude = 0;
  for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
    magnitude = magnitude * 10 + (value[at] - '0');
    if (magnitude > 32768) magnitude = 32768;
  }
  int32_t number = negative ? -magnitude : magnitude;
  if (number > INT16_MAX) number = INT16_MAX;
  return static_cast<int16_t>(number);
}

template <typename Record>
struct PropertyRule {
  const tchar* name;
  void (*take)(ConfigSyncState& state, Parsed<Record>& parsed, tstring_view value);
};

// A text property whose name is the name of its field.
#define TEXT_PROPERTY(Record, field) \
  PropertyRule<Record> { \
    T(#field), [](ConfigSyncState& state, Parsed<Record>& parsed, tstring_view value) { \
      takeText(state, parsed.record.field, value); \
    } \
  }

// The mode characters a server may send for a job or an adapter entry.
constexpr tchar kModeCharacters[] = {MODE_REFRESH, MODE_SYNCHRONIZE, MODE_SKIP};
constexpr tstring_view kModes(kModeCharacters, 3);
constexpr tstring_view kSentStatuses = T("UN");

// The mode of a job or an adapter entry: taken, and remembered as sent, when
// it is one of kModes.
template <typename Record>
void takeMode(ConfigSyncState& state, Parsed<Record>& parsed, tstring_view value) {
  if (takeCharacter(state, parsed.record.mode, value, kModes)) parsed.modeSent = true;
}

const PropertyRule<JobRecord> kJobRules[] = {
    TEXT_PROPERTY(JobRecord, id),
    TEXT_PROPERTY(JobRecord, name),
    TEXT_PROPERTY(JobRecord, signature),
    {T("mode"), takeMode<JobRecord>},
};

const PropertyRule<AdapterEntryRecord> kAdapterEntryRules[] = {
    TEXT_PROPERTY(AdapterEntryRecord, id),
    TEXT_PROPERTY(AdapterEntryRecord, name),
    TEXT_PROPERTY(AdapterEntryRecord, adapter),
    TEXT_PROPERTY(AdapterEntryRecord, classname),
    TEXT_PROPERTY(AdapterEntryRecord, target),
    {T("order"),
     [](ConfigSyncState& state, Parsed<AdapterEntryRecord>& parsed, tstring_view value) {
       tchar digits[20];
       takeText(state, digits, value);
       parsed.record.order = decimalOrder(tstring_view(digits));
     }},
    TEXT_PROPERTY(AdapterEntryRecord, signature),
    TEXT_PROPERTY(AdapterEntryRecord, config),
    TEXT_PROPERTY(AdapterEntryRecord, user),
    TEXT_PROPERTY(AdapterEntryRecord, password),
    TEXT_PROPERTY(AdapterEntryRecord, comm),
    {T("mode"), takeMode<AdapterEntryRecord>},
};

const PropertyRule<MiscRecord> kMiscRules[] = {
    TEXT_PROPERTY(MiscRecord, adapterEntryID),
    TEXT_PROPERTY(MiscRecord, name),
    TEXT_PROPERTY(MiscRecord, type),
    TEXT_PROPERTY(MiscRecord, attributes),
    TEXT_PROPERTY(MiscRecord, info),
};

const PropertyRule<FileEntryRecord> kFileEntryRules[] = {
    TEXT_PROPERTY(FileEntryRecord, id),
    TEXT_PROPERTY(FileEntryRecord, jobID),
    TEXT_PROPERTY(FileEntryRecord, source),
    TEXT_PROPERTY(FileEntryRecord, target),
    TEXT_PROPERTY(FileEntryRecord, timestamp),
    TEXT_PROPERTY(FileEntryRecord, user),
    TEXT_PROPERTY(FileEntryRecord, password),
    TEXT_PROPERTY(FileEntryRecord, comm),
    TEXT_PROPERTY(FileEntryRecord, subscription),
    {T("status"),
     [](ConfigSyncState& state, Parsed<FileEntryRecord>& parsed, tstring_view value) {
       takeCharacter(state, parsed.record.status, value, kSentStatuses);
     }},
};

#undef TEXT_PROPERTY

// Applies every property of the map that has a name and a value to the
// record, in the map's order, by the rules of its kind.
template <typename Record, size_t N>
void applyProperties(ConfigSyncState& state, Node* propertyMap, const PropertyRule<Record> (&rules)[N],
                     Parsed<Record>& parsed) {
  for (Node* property : childElements(propertyMap)) {
    const tchar* name = nodeGetAttribute(property, ATTR_NAME);
    if (name == nullptr) continue;
    std::optional<tstring_view> value = propertyValue(property);
    if (!value) continue;
    for (const PropertyRule<Record>& rule : rules) {
      if (tstring_view(rule.name) == tstring_view(name)) {
        rule.take(state, parsed, *value);
        break;
      }
    }
  }
}

}  // namespace

Parsed<JobRecord> parseJob(ConfigSyncState& state, Node* propertyMap) {
  Parsed<JobRecord> parsed;
  parsed.record.kind = JOB_KIND;
  parsed.record.resumeRID = -1;
  applyProperties(state, propertyMap, kJobRules, parsed);
  return parsed;
}

Parsed<AdapterEntryRecord> parseAdapterEntry(ConfigSyncState& state, Node* propertyMap) {
  Parsed<AdapterEntryRecord> parsed;
  parsed.record.kind = ADAPTER_ENTRY_KIND;
  parsed.record.origin = '2';
  applyProperties(state, propertyMap, kAdapterEntryRules, parsed);
  return parsed;
}

Parsed<MiscRecord> parseMisc(ConfigSyncState& state, Node* propertyMap) {
  Parsed<MiscRecord> parsed;
  text::copyBounded(parsed.record.type, 10, T("table"));
  parsed.record.status = 'N';
  applyProperties(state, propertyMap, kMiscRules, parsed);
  return parsed;
}

Parsed<FileEntryRecord> parseFileEntry(ConfigSyncState& state, Node* propertyMap) {
  Parsed<FileEntryRecord> parsed;
  parsed.record.fileKind = 'D';
  parsed.record.status = 'O';
  applyProperties(state, propertyMap, kFileEntryRules, parsed);
  return parsed;
}

}  // namespace corvane
