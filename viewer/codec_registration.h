// DJDecoderRegistration: the decoders the viewer enters into DCMTK's process-wide codec list
// before each DICOM load and removes after it: the toolkit's six JPEG processes (baseline,
// extended, spectral selection, progressive, lossless first-order prediction, lossless), the
// viewer's JPEG 2000 codec (for both JPEG 2000 syntaxes), then the toolkit's JPEG-LS (lossless,
// near-lossless) and RLE decoders.
//
// The codec objects are the viewer's own instances, so a registration made elsewhere in the
// process (DCMTK's own DJDecoderRegistration, a test's) is neither needed nor disturbed.
// registerCodecs and cleanup are idempotent. Call them from one thread at a time.
#pragma once

#include <vector>

#include "dcmtk/config/osconfig.h"  // first, as DCMTK requires
#include "dcmtk/dcmjpeg/djutils.h"

class DcmCodec;

namespace vx::lite {

class DJDecoderRegistration {
 public:
  // Does nothing while registered. The image loader passes the defaults (all 0).
  static void registerCodecs(
      E_DecompressionColorSpaceConversion colourConversion = EDC_photometricInterpretation,
      E_UIDCreation uidCreation = EUC_default,
      E_PlanarConfiguration planarConfiguration = EPC_default,
      OFBool predictor6Workaround = OFFalse);
  // Removes and deletes the codecs; does nothing while not registered.
  static void cleanup();

  static bool IsRegistered();
  // The registered codecs in registration order (empty while not registered).
  static std::vector<const DcmCodec*> Codecs();
};

// Registers for its lifetime when nothing is registered yet; cleans up only what it registered.
class ScopedDecoders {
 public:
  ScopedDecoders();
  ~ScopedDecoders();
  ScopedDecoders(const ScopedDecoders&) = delete;
  ScopedDecoders& operator=(const ScopedDecoders&) = delete;

 private:
  bool owner_ = false;
};

}  // namespace vx::lite
