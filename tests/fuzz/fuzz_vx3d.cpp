// VX3D model files from the model library.
#include "tests/fuzz/fuzz_mesh_model.inc"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 22)) return 0;
  // The input holds only what follows these four bytes, so an empty input still loads as a 4-byte
  // file.
  std::vector<std::uint8_t> bytes{'V', 'X', '3', 'D'};
  bytes.insert(bytes.end(), data, data + size);
  vx::tridex::ModelDataSTL m;
  m.LoadBytes(bytes.data(), bytes.size());
  CheckModel(m, data, size);
  return 0;
}
