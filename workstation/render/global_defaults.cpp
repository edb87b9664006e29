// Every process-wide default of the workstation in construction order: within one file the
// definitions are constructed top to bottom and destroyed bottom to top.
#include "workstation/render/global_defaults.h"

#include <utility>

#include "platform/process.h"
#include "shared/presets.h"
#include "workstation/render/view_styles.h"

namespace vx::tridex {

std::string GlTextFontFace;
int GlTextFontHeight = -1;

namespace {

// The window/level preset list is the shared table; it is made here, in its place in the order,
// and emptied before its storage is freed at exit.
struct PresetListLifetime {
  PresetListLifetime() { vx::WLPresetTable(); }
  ~PresetListLifetime() {
    vx::ClearWLPresets();
    vx::WLPresetTable().Free();
  }
};
// Defined above the folders and names of this file, so its destructor runs after theirs at exit.
PresetListLifetime gPresetList;

}  // namespace

// The lock covers both the test and the fill, so two threads asking at once make the default only
// once. The caller gets its own copy, which a later Set cannot change.
std::string DefaultFolder::Path() const {
  const std::lock_guard lock(mutex_);
  // An empty path_ means "not decided yet": after Set("") the next call asks for the default
  // again, and so does a call after one that failed.
  if (path_.empty()) path_ = platform::UserDataSubfolder(name_);
  return path_;
}

// The text is stored as given; no '/' is added and no folder is made.
void DefaultFolder::Set(std::string path) {
  const std::lock_guard lock(mutex_);
  path_ = std::move(path);
}

// DefaultFolder keeps only the pointer to its name, so the name must outlive it, as a string
// literal does.
DefaultFolder AutoSavePath("AutoSavePath");
DefaultFolder UploadPath("vxUpload");
std::string ProgramBmpToJpg = "daZoduDed";
std::string ProductTitle = "Voxamo vxTridex 三维工作站 1.0";

std::array<std::string, kIndexNameCount> IndexNameTable;

TextStyle WindowLevelGlTextStyle{"Consolas", 16, 1.0f, 1.0f, 1.0f};
TextStyle WindowLevelTextStyle{"Consolas", 16, 1.0f, 0.8f, 0.0f};
TextStyle LabelTextStyle{"Consolas", 16, 1.0f, 1.0f, 1.0f};
TextStyle LabelHighlightTextStyle{"Consolas", 16, 0.0f, 1.0f, 1.0f};
TextStyle SliceNumberTextStyle{"Consolas", 16, 1.0f, 1.0f, 1.0f};
TextStyle OrientationTextStyle{"Consolas", 16, 1.0f, 0.8f, 0.0f};
TextStyle ThresholdTextStyle{"Consolas", 16, 0.11f, 0.5f, 0.5f};
TextStyle OverlayTextStyle{"Consolas", 18, 1.0f, 1.0f, 1.0f};

const std::string LabelEditPlaceholder = "[ 右击编辑 ]";
const std::string LabelMeasurePlaceholder = "[ 点击测量 ]";

// GetViewNameFor picks entries by position, so this order and its enum must change together.
const std::array<std::string, kViewTypeNameCount> ViewTypeNames = {
    "Undefined", "VolumeRender", "MIP",     "Oblique",  "Transverse",
    "Coronal",   "Sagittal",     "CPR",     "Multi-VR", "Virtual Endoscopy",
    "Batch",     "SSD",          "Cast-CPR"};

std::string SharedMemoryName;

void GetViewNameFor(int type, int orientation, bool maximumIntensity, std::string& name) {
  enum {
    kUndefined,
    kVolumeRender,
    kMip,
    kOblique,
    kTransverse,
    kCoronal,
    kSagittal,
    kCpr,
    kMultiVr,
    kEndoscopy,
    kBatch,
    kSsd,
    kCastCpr
  };
  // The type is compared as a whole value, not bit by bit: 3 (1 and 2 together) matches no case
  // and gives "Undefined".
  switch (type) {
    case 1:
      switch (orientation) {
        case 1: name = ViewTypeNames[kTransverse]; break;
        case 2: name = ViewTypeNames[kCoronal]; break;
        case 3: name = ViewTypeNames[kSagittal]; break;
        case 4: name = ViewTypeNames[kOblique]; break;
        default: break;
      }
      // Orientation 2 has given "Coronal" by here; orientation 5 has left the caller's text alone,
      // so the caller should set `name` beforehand.
      return;
    case 2:
    case 16: name = ViewTypeNames[maximumIntensity ? kMip : kVolumeRender]; return;
    case 4:
    case 1024: name = ViewTypeNames[kCpr]; return;
    case 8: name = ViewTypeNames[kEndoscopy]; return;
    case 32: name = ViewTypeNames[kSsd]; return;
    case 64: name = ViewTypeNames[kMultiVr]; return;
    case 512: name = ViewTypeNames[kBatch]; return;
    case 2048: name = ViewTypeNames[kCastCpr]; return;
    default: name = ViewTypeNames[kUndefined]; return;
  }
}

}  // namespace vx::tridex
