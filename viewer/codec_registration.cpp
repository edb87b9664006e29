/*
 * Builds the decoder objects with their parameters, enters them into DCMTK's global codec list and
 * takes them out again. One heap-held record owns them all, and whether it exists is the
 * registered state, which the registration calls read and change under a single mutex.
 * ScopedDecoders brackets a load with the two calls, and its destructor cleans up only if its own
 * constructor did the registering.
 */
#include "viewer/codec_registration.h"

#include <memory>
#include <mutex>

#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcrleccd.h"
#include "dcmtk/dcmdata/dcrlecp.h"
#include "dcmtk/dcmjpeg/djcparam.h"
#include "dcmtk/dcmjpeg/djdecbas.h"
#include "dcmtk/dcmjpeg/djdecext.h"
#include "dcmtk/dcmjpeg/djdeclol.h"
#include "dcmtk/dcmjpeg/djdecpro.h"
#include "dcmtk/dcmjpeg/djdecsps.h"
#include "dcmtk/dcmjpeg/djdecsv1.h"
#include "dcmtk/dcmjpls/djcodecd.h"
#include "dcmtk/dcmjpls/djcparam.h"
#include "viewer/jpeg2000_codec.h"

namespace vx::lite {

namespace {

// Owns what DCMTK's list refers to by raw pointer, so it must outlive every entry made from it.
// Members are destroyed in reverse order: the codecs go first, the parameters after them.
struct Registered {
  std::unique_ptr<DJCodecParameter> jpegParameter;
  std::unique_ptr<DJLSCodecParameter> jpegLsParameter;
  std::unique_ptr<DcmRLECodecParameter> rleParameter;
  std::vector<std::unique_ptr<DcmCodec>> codecs;
};

std::mutex& RegistrationMutex() {
  static std::mutex m;
  return m;
}

// Null while not registered.
std::unique_ptr<Registered>& Current() {
  static std::unique_ptr<Registered> current;
  return current;
}

}  // namespace

void DJDecoderRegistration::registerCodecs(E_DecompressionColorSpaceConversion colourConversion,
                                           E_UIDCreation uidCreation,
                                           E_PlanarConfiguration planarConfiguration,
                                           OFBool predictor6Workaround) {
  const std::lock_guard hold(RegistrationMutex());
  if (Current()) return;
  auto r = std::make_unique<Registered>();
  r->jpegParameter = std::make_unique<DJCodecParameter>(
      ECC_lossyYCbCr, colourConversion, uidCreation, planarConfiguration, predictor6Workaround);
  r->jpegLsParameter = std::make_unique<DJLSCodecParameter>();
  r->rleParameter = std::make_unique<DcmRLECodecParameter>();

  struct Entry {
    std::unique_ptr<DcmCodec> codec;
    const DcmCodecParameter* parameter;
  };
  // This order is the one Codecs() reports. Each codec is paired with a parameter object of its
  // own family; both JPEG 2000 decoders take the JPEG one.
  Entry entries[] = {
      {std::make_unique<DJDecoderBaseline>(), r->jpegParameter.get()},
      {std::make_unique<DJDecoderExtended>(), r->jpegParameter.get()},
      {std::make_unique<DJDecoderSpectralSelection>(), r->jpegParameter.get()},
      {std::make_unique<DJDecoderProgressive>(), r->jpegParameter.get()},
      {std::make_unique<DJDecoderP14SV1>(), r->jpegParameter.get()},
      {std::make_unique<DJDecoderLossless>(), r->jpegParameter.get()},
      {std::make_unique<DJDecoderJpeg2000>(), r->jpegParameter.get()},
      {std::make_unique<DJDecoderJpeg2000Lossless>(), r->jpegParameter.get()},
      {std::make_unique<DJLSLosslessDecoder>(), r->jpegLsParameter.get()},
      {std::make_unique<DJLSNearLosslessDecoder>(), r->jpegLsParameter.get()},
      {std::make_unique<DcmRLECodecDecoder>(), r->rleParameter.get()},
  };
  for (Entry& e : entries) {
    DcmCodecList::registerCodec(e.codec.get(), nullptr, e.parameter);
    // Moving the unique_ptr leaves the codec at its address, so the pointer just given to the list
    // stays valid.
    r->codecs.push_back(std::move(e.codec));
  }
  Current() = std::move(r);
}

void DJDecoderRegistration::cleanup() {
  const std::lock_guard hold(RegistrationMutex());
  if (!Current()) return;
  // Must come before the reset below, or the list would be left pointing at deleted codecs.
  for (const auto& codec : Current()->codecs) DcmCodecList::deregisterCodec(codec.get());
  Current().reset();
}

bool DJDecoderRegistration::IsRegistered() {
  const std::lock_guard hold(RegistrationMutex());
  return Current() != nullptr;
}

// The pointers are borrowed: cleanup deletes the codecs behind them, so a result must not be kept
// across it.
std::vector<const DcmCodec*> DJDecoderRegistration::Codecs() {
  const std::lock_guard hold(RegistrationMutex());
  std::vector<const DcmCodec*> out;
  if (Current())
    for (const auto& codec : Current()->codecs) out.push_back(codec.get());
  return out;
}

// With nested objects the inner one finds the codecs registered and leaves owner_ false, so its
// end does not take them from the outer one.
ScopedDecoders::ScopedDecoders() {
  if (DJDecoderRegistration::IsRegistered()) return;
  DJDecoderRegistration::registerCodecs();
  owner_ = true;
}

ScopedDecoders::~ScopedDecoders() {
  if (owner_) DJDecoderRegistration::cleanup();
}

}  // namespace vx::lite
