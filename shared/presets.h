// Window/level presets: the twelve built-in ones and those the user adds in the [Preset] section
// of the shared configuration ("WL1=肺,1500,-700", ...). One process-wide table, filled by the
// configuration store at start-up and read by the viewers; used on the UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/buffers.h"

namespace vx {

struct WLPreset {
  std::string name;
  float width = 0.0f;  // window width in display values
  float level = 0.0f;  // window centre
};

// The table, in insertion order; it owns its presets. Names are unique ignoring the case of A-Z.
PtrArray<WLPreset>& WLPresetTable();

// Appends the twelve built-in presets (the table is not cleared first).
void LoadBuiltInWLPresets();

// Reads one [Preset] value "name,width,level"; ',', '，', '/' and '\' all separate, fields after
// the third are ignored. Updates the width and level of the preset of that name (keeping its
// spelling) or appends a new one.
// 1: added or updated; -1: fewer than three fields; -2: width below 1 (or not a finite number,
// or a level that is not finite). On -1 and -2 the table is unchanged.
int ParseWLPreset(std::string_view text);

// The first preset whose name equals `name` ignoring the case of A-Z; null when none has it.
WLPreset* FindWLPreset(std::string_view name);

// Writes the whole table to [Preset] of the INI file as WL1, WL2, ... = "%s,%.0f,%.0f"; other
// keys of the section are left alone. False when a key could not be written.
bool SaveWLPresets(const std::string& iniPath);

// Grows the table's storage to at least n entries (blocks of 16), keeping the entries.
void ReserveWLPresets(std::int32_t n);

// Deletes every preset and empties the table.
void ClearWLPresets();

}  // namespace vx
