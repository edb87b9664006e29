// Zip extraction of downloaded archives: the normal unpacking and its progress, and every way an
// archive from a server could write outside its folder, flood the disk or hand over damaged data.
// The archives are made with Python's zipfile (headers patched where an archive must lie).
#include "workbench/remote/zip_extractor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Writes `path` with the Python statements `code`, which see `z` (a ZipFile open for writing,
// deflated) and afterwards may call patch(name, size=..., crc=...) on the written bytes.
constexpr char kPrelude[] = R"(
import sys, struct, zipfile
path = sys.argv[1]
def patch(name, size=None, crc=None):
    data = bytearray(open(path, 'rb').read())
    for sig, name_at, crc_at, size_at, head in ((b'PK\x03\x04', 26, 14, 22, 30),
                                                 (b'PK\x01\x02', 28, 16, 24, 46)):
        pos = 0
        while True:
            at = data.find(sig, pos)
            if at < 0: break
            n = struct.unpack_from('<H', data, at + name_at)[0]
            if bytes(data[at + head:at + head + n]) == name.encode():
                if crc is not None: struct.pack_into('<I', data, at + crc_at, crc)
                if size is not None: struct.pack_into('<I', data, at + size_at, size)
            pos = at + 4
    open(path, 'wb').write(bytes(data))
def link(name, target):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = 0o120777 << 16
    z.writestr(info, target)
import warnings
warnings.simplefilter("ignore")  # names repeated on purpose
z = zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED)
)";

bool MakeZip(const std::string& path, const std::string& code, const std::string& after = "") {
  const std::string script = path + ".py";
  std::ofstream(script) << kPrelude << code << "\nz.close()\n" << after << "\n";
  const std::string command = "python3 '" + script + "' '" + path + "'";
  return std::system(command.c_str()) == 0;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every entry below `folder`, relative, sorted ("sub/" for a folder).
std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(e.path(), folder).string();
    if (e.is_directory() && !e.is_symlink()) name += "/";
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ZipExtractorTest : public ::testing::Test {
 protected:
  test::TempDir dir_{"vx_zip_"};
  std::string Zip() const { return dir_ / "a.zip"; }
  std::string Out() const { return dir_ / "out/deeper/"; }
};

TEST_F(ZipExtractorTest, UnpacksItemsFoldersAndBackslashNamesReportingEachItem) {
  ASSERT_TRUE(MakeZip(Zip(), R"(
z.writestr('a.dcm', b'A' * 3000)
z.writestr('sub\\b.dcm', b'B')
z.writestr('empty/', b'')
z.writestr(zipfile.ZipInfo('stored.dcm'), b'stored bytes')
)"));
  std::vector<std::pair<std::int64_t, std::int64_t>> steps;
  ZipExtractor zip;
  const ZipOutcome o = zip.Extract(Zip(), Out(), [&](std::int64_t done, std::int64_t count) {
    steps.emplace_back(done, count);
    return true;
  });
  ASSERT_TRUE(o.Ok()) << ZipOutcomeText(o);
  EXPECT_EQ(o.items, 4);
  // The folder did not exist: it was made with its parents.
  EXPECT_EQ(Tree(Out()),
            (std::vector<std::string>{"a.dcm", "empty/", "stored.dcm", "sub/", "sub/b.dcm"}));
  EXPECT_EQ(ReadAll(Out() + "a.dcm"), std::string(3000, 'A'));
  EXPECT_EQ(ReadAll(Out() + "sub/b.dcm"), "B");
  EXPECT_EQ(ReadAll(Out() + "stored.dcm"), "stored bytes");
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {{0, 4}, {0, 4}, {1, 4},
                                                                       {2, 4}, {3, 4}, {4, 4}};
  EXPECT_EQ(steps, expected);
}

TEST_F(ZipExtractorTest, AnEmptyArchiveReportsNoneOfNoneTwice) {
  ASSERT_TRUE(MakeZip(Zip(), ""));
  std::vector<std::pair<std::int64_t, std::int64_t>> steps;
  ZipExtractor zip;
  EXPECT_TRUE(zip.Extract(Zip(), Out(),
                          [&](std::int64_t d, std::int64_t c) {
                            steps.emplace_back(d, c);
                            return true;
                          })
                  .Ok());
  EXPECT_EQ(steps, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {0, 0}}));
}

// A disk that ignores case (vfat, exFAT, CIFS) finds "img1.dcm" where "IMG1.dcm" was written: here
// a second name of the first file, made as soon as that item is out, stands for it. Every file is
// created exclusively, so the clash the disk makes is refused by the item's name instead of one
// image replacing the other, and so is a folder needed where the disk has that file; what was
// written is removed.
TEST_F(ZipExtractorTest, NamesTheDiskMakesOneAreRefusedByName) {
  const struct {
    const char* what;
    const char* code;
    const char* first;   // written first
    const char* second;  // the name the disk takes for it
    ZipResult result;
    const char* named;
  } cases[] = {
      {"two files", "z.writestr('CT/IMG1.dcm', b'first')\nz.writestr('CT/img1.dcm', b'second')",
       "CT/IMG1.dcm", "CT/img1.dcm", ZipResult::kRepeatedName, "CT/img1.dcm"},
      {"a file, then a folder", "z.writestr('X', b'1')\nz.writestr('x/a.dcm', b'2')", "X", "x",
       ZipResult::kNameClash, "x/a.dcm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "out");
    ASSERT_TRUE(MakeZip(Zip(), c.code));
    ZipExtractor zip;
    int calls = 0;
    const ZipOutcome o = zip.Extract(Zip(), Out(), [&](std::int64_t, std::int64_t) {
      // (0, n) before the first item, (0, n) after it.
      if (++calls == 2) fs::create_hard_link(Out() + c.first, Out() + c.second);
      return true;
    });
    EXPECT_EQ(o.result, c.result) << ZipOutcomeText(o);
    EXPECT_EQ(o.item, c.named);
    EXPECT_NE(ZipOutcomeText(o).find("重名"), std::string::npos) << ZipOutcomeText(o);
    EXPECT_NE(ZipOutcomeText(o).find("：" + std::string(c.named)), std::string::npos)
        << ZipOutcomeText(o);
    EXPECT_FALSE(fs::exists(Out() + c.first)) << "what was written stays";
  }
}

// Archives that must be refused as a whole: nothing of them is left, inside the folder or out.
struct Refusal {
  const char* what;
  const char* code;
  const char* after;
  ZipResult result;
};

TEST_F(ZipExtractorTest, RefusedArchivesLeaveNothingBehind) {
  const Refusal cases[] = {
      {"climbs out", "z.writestr('ok.dcm', b'1')\nz.writestr('sub/../../escaped.dcm', b'x')", "",
       ZipResult::kUnsafeName},
      {"absolute", "z.writestr('ok.dcm', b'1')\nz.writestr(zipfile.ZipInfo('/tmp/abs.dcm'), b'x')",
       "", ZipResult::kUnsafeName},
      {"drive", "z.writestr('ok.dcm', b'1')\nz.writestr('c:\\\\win.dcm', b'x')", "",
       ZipResult::kUnsafeName},
      {"control character", "z.writestr('ok.dcm', b'1')\nz.writestr('a\\x01b.dcm', b'x')", "",
       ZipResult::kUnsafeName},
      {"link", "z.writestr('ok.dcm', b'1')\nlink('l.dcm', '/etc/passwd')", "",
       ZipResult::kUnsupported},
      // 64 MiB of zeros declared as 1000 bytes: stopped at the 1001st byte.
      {"bomb", "z.writestr('ok.dcm', b'1')\nz.writestr('bomb.dcm', bytes(64 << 20))",
       "patch('bomb.dcm', size=1000)", ZipResult::kSizeMismatch},
      {"declares more", "z.writestr('ok.dcm', b'1')\nz.writestr('b.dcm', b'y' * 5000)",
       "patch('b.dcm', size=6000)", ZipResult::kSizeMismatch},
      {"crc", "z.writestr('ok.dcm', b'1')\nz.writestr('c.dcm', b'z' * 5000)",
       "patch('c.dcm', crc=0x12345678)", ZipResult::kCrcError},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "out");
    ASSERT_TRUE(MakeZip(Zip(), c.code, c.after));
    ZipExtractor zip;
    const ZipOutcome o = zip.Extract(Zip(), Out());
    EXPECT_EQ(o.result, c.result) << ZipOutcomeText(o);
    EXPECT_FALSE(ZipOutcomeText(o).empty());
    EXPECT_EQ(Tree(Out()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir_ / "escaped.dcm"));
    EXPECT_FALSE(fs::exists(dir_ / "out/escaped.dcm"));
    EXPECT_FALSE(fs::exists("/tmp/abs.dcm"));
  }
}

// Items whose names meet once written: a file named twice (however the name is spelt, and names
// that cannot be decoded read alike), or a file where a folder is. Refused before anything is
// written, with the cause and the name; folders named twice and names that only look alike pass.
TEST_F(ZipExtractorTest, NamesThatMeetInTheFolderAreRefusedNamingTheName) {
  const struct {
    const char* what;
    const char* code;
    const char* after;
    ZipResult result;
    const char* named;
  } cases[] = {
      {"a slice twice",
       "z.writestr('CT/IM0001.dcm', b'first')\nz.writestr('CT/IM0002.dcm', b'second')\n"
       "z.writestr('CT/IM0001.dcm', b'other bytes')",
       "", ZipResult::kRepeatedName, "CT/IM0001.dcm"},
      {"spelt with a backslash", "z.writestr('sub/a.dcm', b'1')\nz.writestr('sub\\\\a.dcm', b'2')",
       "", ZipResult::kRepeatedName, "sub\\a.dcm"},
      {"spelt with a dot", "z.writestr('b.dcm', b'1')\nz.writestr('./b.dcm', b'2')", "",
       ZipResult::kRepeatedName, "./b.dcm"},
      // Bytes that no text encoding knows read as U+FFFD: two names become one.
      {"undecodable names", "z.writestr('A.dcm', b'1')\nz.writestr('B.dcm', b'2')",
       "d = open(path, 'rb').read().replace(b'A.dcm', b'\\xff.dcm').replace(b'B.dcm', "
       "b'\\x80.dcm')\nopen(path, 'wb').write(d)",
       ZipResult::kRepeatedName, "\xEF\xBF\xBD.dcm"},
      {"a folder, then a file of its name", "z.writestr('x/', b'')\nz.writestr('x', b'1')", "",
       ZipResult::kNameClash, "x"},
      {"a file, then a folder of its name", "z.writestr('x', b'1')\nz.writestr('x/', b'')", "",
       ZipResult::kNameClash, "x/"},
      {"a file, then an item below its name", "z.writestr('y', b'1')\nz.writestr('y/z.dcm', b'2')",
       "", ZipResult::kNameClash, "y"},
      {"an item, then a file of its folder's name",
       "z.writestr('a.dcm', b'1')\nz.writestr('y/z.dcm', b'2')\nz.writestr('y', b'1')", "",
       ZipResult::kNameClash, "y"},
      {"a folder twice",
       "z.writestr('d/', b'')\nz.writestr('d/a.dcm', b'1')\nz.writestr('d/', b'')", "",
       ZipResult::kOk, ""},
      {"names alike only in part",
       "z.writestr('x', b'1')\nz.writestr('x-1/a.dcm', b'2')\nz.writestr('x.dcm', b'3')\n"
       "z.writestr('X', b'4')\nz.writestr('xy/x', b'5')",
       "", ZipResult::kOk, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "out");
    ASSERT_TRUE(MakeZip(Zip(), c.code, c.after));
    ZipExtractor zip;
    std::int64_t started = -1;
    const ZipOutcome o = zip.Extract(Zip(), Out(), [&](std::int64_t, std::int64_t count) {
      started = count;
      return true;
    });
    const std::string text = ZipOutcomeText(o);
    EXPECT_EQ(o.result, c.result) << text;
    if (c.result == ZipResult::kOk) continue;
    EXPECT_EQ(o.item, c.named);
    EXPECT_NE(text.find(std::string("：") + c.named), std::string::npos) << text;
    EXPECT_NE(text.find("重名"), std::string::npos) << text;
    EXPECT_EQ(text.find("解压目录之外"), std::string::npos) << text;
    EXPECT_EQ(started, -1) << "refused before the first item";
    EXPECT_EQ(Tree(Out()), std::vector<std::string>{});
  }
}

// Archivers that pack a folder's contents as "." write an item "./" (or "."): it names the folder
// itself, nothing to write, and the rest unpacks. One that carries bytes would be a file where the
// folder is, and is refused.
TEST_F(ZipExtractorTest, AnItemNamingTheFolderItselfIsSkipped) {
  for (const char* itself : {"./", "."}) {
    SCOPED_TRACE(itself);
    fs::remove_all(dir_ / "out");
    ASSERT_TRUE(MakeZip(Zip(), std::string("z.writestr('") + itself +
                                   "', b'')\nz.writestr('./CT/', b'')\n"
                                   "z.writestr('./CT/a.dcm', b'A')\nz.writestr('b.dcm', b'B')"));
    std::vector<std::pair<std::int64_t, std::int64_t>> steps;
    ZipExtractor zip;
    const ZipOutcome o = zip.Extract(Zip(), Out(), [&](std::int64_t done, std::int64_t count) {
      steps.emplace_back(done, count);
      return true;
    });
    ASSERT_TRUE(o.Ok()) << ZipOutcomeText(o);
    EXPECT_EQ(Tree(Out()), (std::vector<std::string>{"CT/", "CT/a.dcm", "b.dcm"}));
    EXPECT_EQ(steps.back(), std::make_pair(std::int64_t{4}, std::int64_t{4}));
  }
  fs::remove_all(dir_ / "out");
  ASSERT_TRUE(MakeZip(Zip(), "z.writestr('a.dcm', b'A')\nz.writestr('.', b'bytes')"));
  ZipExtractor zip;
  const ZipOutcome o = zip.Extract(Zip(), Out());
  EXPECT_EQ(o.result, ZipResult::kNameClash) << ZipOutcomeText(o);
  EXPECT_EQ(o.item, ".");
  EXPECT_EQ(Tree(Out()), std::vector<std::string>{});
}

TEST_F(ZipExtractorTest, ALinkPlantedInTheFolderIsNeverWrittenThrough) {
  ASSERT_TRUE(MakeZip(Zip(), "z.writestr('sub/b.dcm', b'B')\nz.writestr('f.dcm', b'F')"));
  fs::create_directories(Out());
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", Out() + "sub");
  ZipExtractor zip;
  EXPECT_EQ(zip.Extract(Zip(), Out()).result, ZipResult::kUnsafeName);
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));

  fs::remove(Out() + "sub");
  std::ofstream(dir_ / "target.txt") << "keep";
  fs::create_symlink(dir_ / "target.txt", Out() + "f.dcm");
  EXPECT_EQ(zip.Extract(Zip(), Out()).result, ZipResult::kUnsafeName);
  EXPECT_EQ(ReadAll(dir_ / "target.txt"), "keep");
}

TEST_F(ZipExtractorTest, LimitsOnTheTotalSizeAndTheItemCount) {
  ASSERT_TRUE(MakeZip(Zip(), "z.writestr('a.dcm', bytes(3000))\nz.writestr('b.dcm', bytes(3000))"));
  ZipExtractor zip;
  zip.SetLimits({5000, 100});
  EXPECT_EQ(zip.Extract(Zip(), Out()).result, ZipResult::kTooLarge);
  EXPECT_EQ(Tree(Out()), std::vector<std::string>{});
  zip.SetLimits({6000, 1});
  EXPECT_EQ(zip.Extract(Zip(), Out()).result, ZipResult::kTooLarge);
  zip.SetLimits({6000, 2});
  EXPECT_TRUE(zip.Extract(Zip(), Out()).Ok());
}

// Bombs that tell the truth about their sizes: items that inflate far beyond any real DICOM
// file, alone or together, are refused under the workbench's own limits before a byte is written.
// A study of ordinary slices with a blank one among them unpacks.
TEST_F(ZipExtractorTest, BombsAreRefusedBeforeAnythingIsWritten) {
  const struct {
    const char* what;
    const char* code;
    ZipResult result;
  } cases[] = {
      {"one item of 64 MiB of zeros",
       "z.writestr('ok.dcm', b'1')\nz.writestr('bomb.dcm', bytes(64 << 20))", ZipResult::kTooDense},
      // Each item alone stays within the allowance; all of them together are 1000 to one.
      {"200 items of 1 MiB of zeros",
       "for i in range(200): z.writestr('s%03d.dcm' % i, bytes(1 << 20))", ZipResult::kTooDense},
      {"a study with a blank slice",
       "import random\nr = random.Random(7)\n"
       "for i in range(8): z.writestr('CT/%d.dcm' % i, r.randbytes(100000))\n"
       "z.writestr('CT/blank.dcm', bytes(512 * 512 * 2))",
       ZipResult::kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "out");
    ASSERT_TRUE(MakeZip(Zip(), c.code));
    ZipExtractor zip;  // the workbench's limits
    std::int64_t started = -1;
    const ZipOutcome o = zip.Extract(Zip(), Out(), [&](std::int64_t, std::int64_t count) {
      started = count;
      return true;
    });
    EXPECT_EQ(o.result, c.result) << ZipOutcomeText(o);
    if (c.result == ZipResult::kOk) {
      EXPECT_EQ(fs::file_size(Out() + "CT/blank.dcm"), 512u * 512u * 2u);
      continue;
    }
    EXPECT_NE(ZipOutcomeText(o).find("压缩炸弹"), std::string::npos) << ZipOutcomeText(o);
    EXPECT_EQ(started, -1) << "refused before the first item";
    EXPECT_EQ(Tree(Out()), std::vector<std::string>{});
  }
}

// The extraction never takes the disk below the margin: not when the declared sizes would not
// leave it, nor when the free space shrinks while it unpacks (something else filling the disk);
// what it unpacked is removed again.
TEST_F(ZipExtractorTest, TheFreeSpaceMarginIsKept) {
  // Random bytes do not deflate: 3 items of 3 MiB and one of 10 MiB (more than one measuring
  // step of the free space).
  ASSERT_TRUE(MakeZip(Zip(),
                      "import random\nr = random.Random(3)\n"
                      "for i in range(3): z.writestr('%d.dcm' % i, r.randbytes(3 << 20))\n"
                      "z.writestr('big.dcm', r.randbytes(10 << 20))"));
  const std::uint64_t declared = (9u << 20) + (10u << 20);
  const std::uint64_t margin = ZipLimits{}.minFreeBytes;
  ASSERT_GT(margin, 0u);
  const struct {
    const char* what;
    std::function<std::uint64_t(int call)> free;
    ZipResult result;
  } cases[] = {
      {"room for all of it", [&](int) { return margin + declared; }, ZipResult::kOk},
      {"one byte short of it", [&](int) { return margin + declared - 1; }, ZipResult::kNoSpace},
      {"the disk fills after the first item",
       [&](int call) { return call == 1 ? margin + declared : margin + (3u << 20); },
       ZipResult::kNoSpace},
      // Measured before anything, before each later item and after every 8 MiB written: the
      // sixth measure falls within the last item.
      {"the disk fills while the last item is written",
       [&](int call) { return call <= 5 ? margin + declared : margin + 1; }, ZipResult::kNoSpace},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "out");
    ZipExtractor zip;
    int calls = 0;
    int seen = -1;
    zip.SetFreeSpaceProbe([&](int folder) -> std::optional<std::uint64_t> {
      seen = folder;
      return c.free(++calls);
    });
    const ZipOutcome o = zip.Extract(Zip(), Out());
    EXPECT_EQ(o.result, c.result) << ZipOutcomeText(o);
    if (c.result == ZipResult::kNoSpace) {  // with the figures: needed and free
      EXPECT_NE(ZipOutcomeText(o).find("需要"), std::string::npos) << ZipOutcomeText(o);
    }
    EXPECT_GE(seen, 0);
    const std::vector<std::string> all = {"0.dcm", "1.dcm", "2.dcm", "big.dcm"};
    EXPECT_EQ(Tree(Out()), c.result == ZipResult::kOk ? all : std::vector<std::string>{});
  }
}

TEST_F(ZipExtractorTest, TruncatedMissingAndOddArchives) {
  ASSERT_TRUE(MakeZip(Zip(), "z.writestr('a.dcm', b'A' * 10000)\nz.writestr('b.dcm', b'B')"));
  const std::string whole = ReadAll(Zip());
  ZipExtractor zip;
  // Cut anywhere: never a success, never a file left.
  // (The last bytes hold the end record's comment length: a cut there may still read.)
  for (std::size_t keep : {std::size_t{0}, std::size_t{10}, whole.size() / 2, whole.size() - 30}) {
    SCOPED_TRACE(keep);
    fs::remove_all(dir_ / "out");
    const ZipOutcome o = zip.ExtractBytes(std::string_view(whole).substr(0, keep), Out());
    EXPECT_FALSE(o.Ok());
    EXPECT_EQ(Tree(Out()), std::vector<std::string>{});
  }
  EXPECT_EQ(zip.Extract(dir_ / "missing.zip", Out()).result, ZipResult::kNoArchive);
  EXPECT_EQ(zip.Extract("", Out()).result, ZipResult::kBadArguments);
  EXPECT_EQ(zip.Extract(Zip(), "").result, ZipResult::kBadArguments);
  // A pipe in the archive's place is refused at once instead of blocking.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.zip").c_str(), 0600), 0);
  EXPECT_EQ(zip.Extract(dir_ / "pipe.zip", Out()).result, ZipResult::kNoArchive);
  std::ofstream(dir_ / "text.zip") << "not a zip archive at all";
  EXPECT_EQ(zip.Extract(dir_ / "text.zip", Out()).result, ZipResult::kNotAnArchive);
}

TEST_F(ZipExtractorTest, TheCallbackCanStopTheExtraction) {
  ASSERT_TRUE(MakeZip(Zip(), "z.writestr('a.dcm', b'A')\nz.writestr('b.dcm', b'B')"));
  ZipExtractor zip;
  const ZipOutcome o =
      zip.Extract(Zip(), Out(), [](std::int64_t done, std::int64_t) { return done < 1; });
  EXPECT_EQ(o.result, ZipResult::kCancelled);
  EXPECT_EQ(Tree(Out()), std::vector<std::string>{});
}

TEST(SafeItemPath, KeepsNamesInsideTheFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.dcm", "a.dcm"},
      {"sub\\b.dcm", "sub/b.dcm"},
      {"./x//y.dcm", "x/y.dcm"},
      {"dir/", "dir/"},
      {"a..b.dcm", "a..b.dcm"},
      {"../x", ""},
      {"a/../../x", ""},
      {"a/..", ""},
      {"/etc/passwd", ""},
      {"\\\\server\\share", ""},
      {"c:/x", ""},
      {"C:x", ""},
      {"", ""},
      {".", "."},
      {"./", "."},
      {".//./", "."},
      {"a\nb", ""},
  };
  for (const auto& [stored, safe] : cases) EXPECT_EQ(SafeItemPath(stored), safe) << stored;
  EXPECT_EQ(SafeItemPath(std::string(256, 'n')), "");
  EXPECT_EQ(SafeItemPath(std::string(255, 'n')), std::string(255, 'n'));
}

}  // namespace
}  // namespace vx
