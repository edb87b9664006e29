/*
 * Checks how a free file name is picked and claimed in a temporary folder. A candidate is claimed
 * by creating an empty file there, and a name already present moves the search on to the next
 * number. The tests go through the forms of the call: stem and extension, a whole path, and a
 * caller's own function from index to name. The last one lets several threads compete for the same
 * stem and expects a different name from each call.
 */
#include "platform/free_name.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TakenCase {
  const char* name;
  std::vector<std::string> present;  // files already in the folder
  std::string expected;              // the name made
};

class FreeNameTest : public ::testing::TestWithParam<TakenCase> {};

TEST_P(FreeNameTest, MakesTheFirstNameNotTakenAndLeavesTheOthersAlone) {
  vx::test::TempDir dir("vx_free_name_");
  ASSERT_TRUE(dir.Ok());
  for (const std::string& name : GetParam().present) std::ofstream(dir / name) << "other";
  const platform::FreeName made = platform::ReserveFreeName(dir / "Voxamo_1", ".bmp");
  EXPECT_EQ(made.path, dir / GetParam().expected);
  EXPECT_EQ(made.error, 0);
  struct stat st {};
  ASSERT_EQ(::stat(made.path.c_str(), &st), 0);
  // The name is held by an empty file that now exists, so a later caller finds it taken.
  EXPECT_EQ(st.st_size, 0);
  for (const std::string& name : GetParam().present) EXPECT_EQ(Contents(dir / name), "other");
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores. The last case shows that a taken (1) does not matter while the plain name is
// free.
INSTANTIATE_TEST_SUITE_P(
    Folders, FreeNameTest,
    ::testing::Values(TakenCase{"Empty", {}, "Voxamo_1.bmp"},
                      TakenCase{"FirstTaken", {"Voxamo_1.bmp"}, "Voxamo_1(1).bmp"},
                      TakenCase{"TwoTaken", {"Voxamo_1.bmp", "Voxamo_1(1).bmp"}, "Voxamo_1(2).bmp"},
                      TakenCase{
                          "OtherNamesOnly", {"Voxamo_1(1).bmp", "Voxamo_1.dcm"}, "Voxamo_1.bmp"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FreeName, ALinkAtTheNameIsPassedOverNotWrittenThrough) {
  vx::test::TempDir dir("vx_free_name_");
  std::ofstream(dir / "kept.txt") << "kept";
  ASSERT_EQ(::symlink((dir / "kept.txt").c_str(), (dir / "a.bmp").c_str()), 0);
  // This link dangles, so stat would report the name as free and an ordinary create would make the
  // file "nowhere" through it. Both links count as taken, which leaves a(2).bmp.
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "a(1).bmp").c_str()), 0);
  const platform::FreeName made = platform::ReserveFreeName(dir / "a", ".bmp");
  EXPECT_EQ(made.path, dir / "a(2).bmp");
  EXPECT_EQ(Contents(dir / "kept.txt"), "kept");
  struct stat st {};
  EXPECT_NE(::stat((dir / "nowhere").c_str(), &st), 0);
}

TEST(FreeName, CandidatesOfTheCallerAndTheirIndex) {
  vx::test::TempDir dir("vx_free_name_");
  std::ofstream(dir / "shot.005.bmp") << "other";
  const auto name = [&](int k) { return dir / ("shot.00" + std::to_string(5 + k) + ".bmp"); };
  const platform::FreeName made = platform::ReserveFreeName(name, 3);
  EXPECT_EQ(made.path, dir / "shot.006.bmp");
  EXPECT_EQ(made.index, 1);
  // All taken: nothing made, and the refusal said.
  std::ofstream(dir / "shot.007.bmp") << "other";
  // Three candidates mean k = 0, 1 and 2, that is 005, 006 and 007. The first was there from the
  // start, the second was made by the call above, and the third has just been added.
  const platform::FreeName none = platform::ReserveFreeName(name, 3);
  EXPECT_TRUE(none.path.empty());
  EXPECT_EQ(none.error, EEXIST);
}

// One scheme for every name the suite proposes: the number goes before the extension of the
// file's own name.
TEST(FreeName, TheCandidatesOfAPath) {
  struct Case {
    std::string path;
    int index;
    std::string expected;
  };
  // Index 0 is the path itself. The last dot of the file name counts, so a.b.bmp becomes
  // a.b(2).bmp; a dot in a folder name or at the start of the file name begins no extension.
  const Case cases[] = {
      {"/d/IM1.dcm", 0, "/d/IM1.dcm"},      {"/d/IM1.dcm", 1, "/d/IM1(1).dcm"},
      {"/d/IM1.dcm", 12, "/d/IM1(12).dcm"}, {"/d/a.b.bmp", 2, "/d/a.b(2).bmp"},
      {"/d/noext", 1, "/d/noext(1)"},       {"/d.x/noext", 1, "/d.x/noext(1)"},
      {"/d/.hidden", 1, "/d/.hidden(1)"},   {"name.zip", 3, "name(3).zip"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(platform::FreeNameCandidate(k.path, k.index), k.expected) << k.path << " " << k.index;
}

// The whole-path form makes the file; kept open, the caller writes the very file it made.
TEST(FreeName, APathsFreeNameIsMadeAndCanBeKeptOpen) {
  vx::test::TempDir dir("vx_free_name_");
  std::ofstream(dir / "IM1.dcm") << "other";
  platform::FreeName made = platform::ReserveFreeName(dir / "IM1.dcm", 1000, true);
  ASSERT_EQ(made.path, dir / "IM1(1).dcm");
  ASSERT_TRUE(made.file);
  ASSERT_EQ(::write(made.file.Get(), "mine", 4), 4);
  // Closes the descriptor before the file is read back by name.
  made.file.Reset();
  EXPECT_EQ(Contents(dir / "IM1(1).dcm"), "mine");
  EXPECT_EQ(Contents(dir / "IM1.dcm"), "other");
  EXPECT_FALSE(platform::ReserveFreeName(dir / "IM2.dcm").file) << "closed unless asked";
}

TEST(FreeName, NoFolderIsSaidAtOnce) {
  vx::test::TempDir dir("vx_free_name_");
  int asked = 0;
  const platform::FreeName made = platform::ReserveFreeName(
      [&](int) {
        ++asked;
        return dir / "missing/a.bmp";
      },
      50);
  EXPECT_TRUE(made.path.empty());
  EXPECT_EQ(made.error, ENOENT);
  // Another number cannot help when the folder is missing, so the search stops after one of its 50
  // candidates.
  EXPECT_EQ(asked, 1);
}

TEST(FreeName, WritersAtTheSameMomentNeverShareAName) {
  vx::test::TempDir dir("vx_free_name_");
  constexpr int kWriters = 8, kEach = 25;
  // Sized before the threads start, so each thread appends to its own inner list and no lock is
  // needed.
  std::vector<std::vector<std::string>> taken(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i)
        taken[w].push_back(platform::ReserveFreeName(dir / "Voxamo_20261217_014652", ".bmp").path);
    });
  for (std::thread& t : writers) t.join();
  // The set drops duplicates, so it reaches 8 * 25 = 200 entries just when no two calls returned
  // the same name.
  std::set<std::string> names;
  for (const auto& list : taken)
    for (const std::string& name : list) {
      EXPECT_FALSE(name.empty());
      names.insert(name);
    }
  EXPECT_EQ(names.size(), std::size_t(kWriters * kEach));
}

}  // namespace
