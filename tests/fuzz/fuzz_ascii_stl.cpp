// ASCII STL files from the model library (and whatever else the library folder holds, which is
// read as ASCII STL).
#include "tests/fuzz/fuzz_mesh_model.inc"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  vx::tridex::ModelDataBase m;
  m.ReadAsciiStl(data, size);
  Check(m.normals.size() == m.vertices.size());
  m.BuildAdjacency();
  CheckModel(m, data, size);
  return 0;
}
