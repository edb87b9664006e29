// Binary STL files from the model library. The count field is set to what the bytes hold, so
// every input reaches the binary reader; the reader also gets the raw bytes, count and all.
#include "tests/fuzz/fuzz_mesh_model.inc"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 22)) return 0;
  std::vector<std::uint8_t> bytes(84, 0);
  bytes.insert(bytes.end(), data, data + size);
  const auto count = static_cast<std::uint32_t>(size / 50);
  bytes.resize(84 + 50 * static_cast<std::size_t>(count));
  for (int k = 0; k < 4; ++k) bytes[80 + k] = static_cast<std::uint8_t>(count >> (8 * k));
  vx::tridex::ModelDataSTL m;
  m.LoadBytes(bytes.data(), bytes.size());
  Check(m.vertices.size() == 3u * count);
  CheckModel(m, data, size);
  vx::tridex::ModelDataBase raw;
  raw.ReadBinaryStl(data, size);
  raw.BuildAdjacency();
  CheckModel(raw, data, size);
  return 0;
}
