/*
 * Keeps the window/level presets in one table of owned pointers, created on first use. Built-in
 * and parsed presets both enter through Append, but only ParseWLPreset looks for an existing name
 * first. Pointers from FindWLPreset or the table are good until ClearWLPresets deletes the
 * presets.
 */
#include "shared/presets.h"

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "platform/text.h"
#include "shared/utility.h"

namespace vx {
namespace {

// Deletes what is left at exit, so a program that never reaches ClearWLPresets leaks nothing.
struct Table {
  PtrArray<WLPreset> presets;  // block step 16
  ~Table() {
    for (WLPreset* preset : presets) delete preset;
  }
};

Table& TheTable() {
  static Table table;
  return table;
}

struct BuiltIn {
  const char* name;
  float width;
  float level;
};

// Each entry is name, width, level: a width of 1500 at level -700 spans -1450 to 50.
constexpr BuiltIn kBuiltIns[] = {
    {"脑", 85, 40},      {"内耳", 4000, 700}, {"鼻窦", 300, 35}, {"颈部", 300, 45},
    {"肺", 1500, -700},  {"纵膈窗", 400, 40}, {"腹部", 350, 50}, {"脊柱", 350, 60},
    {"骨窗", 1600, 500}, {"肝脏", 200, 40},   {"结肠", 350, 10}, {"CTA", 500, 90},
};

void Append(std::string name, float width, float level) {
  PtrArray<WLPreset>& table = WLPresetTable();
  table.Reserve(table.count + 1);  // may throw; nothing is owned yet
  // The room was made beforehand, so storing the pointer needs no further growth that could fail
  // and lose the new preset.
  table.Append(new WLPreset{std::move(name), width, level});
}

}  // namespace

PtrArray<WLPreset>& WLPresetTable() { return TheTable().presets; }

// Meant for a table without these names: nothing is looked up here, so a second call would add all
// of them again.
void LoadBuiltInWLPresets() {
  for (const BuiltIn& b : kBuiltIns) Append(b.name, b.width, b.level);
}

int ParseWLPreset(std::string_view text) {
  std::string normalized(text);
  // Every separator becomes '|', so a '|' in the text separates as well: "CTA/600|100" gives CTA,
  // 600 and 100.
  for (char32_t separator : {U',', U'\uFF0C', U'/', U'\\'})
    ReplaceChar(normalized, separator, U'|');
  std::vector<std::string> fields;
  SplitToArray(fields, normalized, '|');
  if (fields.size() < 3) return -1;
  // The width test below is negated so that NaN, which fails every comparison, is refused too.
  const float width = static_cast<float>(platform::ReadDecimalReal(fields[1]));
  const float level = static_cast<float>(platform::ReadDecimalReal(fields[2]));
  // A window of infinite size (or at an infinite level) would turn every pixel into NaN.
  if (!(width >= 1.0f) || !std::isfinite(width) || !std::isfinite(level)) return -2;
  // Changed in place, so pointers to this preset stay good: "cta,600,100" sets CTA to 600 and 100.
  if (WLPreset* existing = FindWLPreset(fields[0])) {
    existing->width = width;
    existing->level = level;
    return 1;
  }
  Append(std::move(fields[0]), width, level);
  return 1;
}

WLPreset* FindWLPreset(std::string_view name) {
  for (WLPreset* preset : WLPresetTable()) {
    if (platform::EqualsNoCase(preset->name, name)) return preset;
  }
  return nullptr;
}

bool SaveWLPresets(const std::string& iniPath) {
  platform::Profile ini(iniPath);
  bool ok = true;
  const PtrArray<WLPreset>& table = WLPresetTable();
  for (std::int32_t i = 0; i < table.count; ++i) {
    const WLPreset& p = *table[i];
    const std::string value = platform::Format(
        "%s,%.0f,%.0f", p.name.c_str(), static_cast<double>(p.width), static_cast<double>(p.level));
    // The write stands before && ok, so one failed key does not keep the later ones from being
    // written.
    ok = ini.WriteString("Preset", platform::Format("WL%d", i + 1), value) && ok;
  }
  return ok;
}

void ReserveWLPresets(std::int32_t n) { WLPresetTable().Reserve(n); }

void ClearWLPresets() {
  PtrArray<WLPreset>& table = WLPresetTable();
  for (WLPreset* preset : table) delete preset;
  // The table must end up empty, or Table's destructor would delete the same presets again at
  // exit.
  table.Free();
}

}  // namespace vx
