// The update check against the test's update site and a program folder of real programs: which
// files the web check and the LAN check flag, what stops a check, and what it leaves behind.
#include "launcher/update_check.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launcher/settings.h"
#include "launcher/update_items.h"
#include "platform/gui/results.h"
#include "tests/launcher/launcher_fixture.h"

namespace vx::launcher::test {
namespace {

using Scheme = vx::test::UpdateSite::Scheme;

// name -> needUpdate of every item of the list.
std::map<std::string, int> Flags(UpdateItemList& list) {
  // Keyed by name, so the order is lost and a name listed twice keeps the flag of its last item.
  // That suits the web check's list; the LAN test, which lists settings.ini twice, compares a
  // vector instead.
  std::map<std::string, int> flags;
  for (int i = 0; i < list.Count(); ++i) flags[list.At(i).name] = list.At(i).needUpdate;
  return flags;
}

TEST(UpdateSiteAddress, OnlyHttpsUnlessPlainHttpIsWrittenOut) {
  const struct {
    const char* configured;
    std::optional<std::string> used;
  } cases[] = {
      {"", std::string(kDefaultUpdateSite)},
      {"  ", std::string(kDefaultUpdateSite)},
      {"https://updates.example.org/", "https://updates.example.org"},
      {"updates.example.org", "https://updates.example.org"},
      {"updates.example.org:8443", "https://updates.example.org:8443"},
      // Plain http only when the configuration says so.
      {"http://10.0.0.5:8080", "http://10.0.0.5:8080"},
      {"HTTP://intranet", "HTTP://intranet"},
      {"ftp://updates.example.org", std::nullopt},
      {"file:///etc", std::nullopt},
      {"https://", std::nullopt},
      {"https:///update", std::nullopt},
      {"https://a b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    // The whole optional is compared, so a refused address cannot pass for an empty one.
    EXPECT_EQ(ResolveUpdateSite(c.configured), c.used);
  }
  // The port stays part of the host. The dialog tests build the log texts they expect from this
  // function.
  EXPECT_EQ(SiteHost("https://127.0.0.1:8443"), "127.0.0.1:8443");
}

// The full-width comma takes several bytes in UTF-8, so it has to be matched as a whole and not
// byte by byte. Empty fields are kept: "a,,b" gives three fields, and ",20260301" gives an empty
// name, which the LAN check then passes over.
TEST(LanEntry, EveryOneOfTheFourSeparatorsSplits) {
  const struct {
    const char* entry;
    std::vector<std::string> fields;
  } cases[] = {
      {"vxSlicora64,20260301", {"vxSlicora64", "20260301"}},
      {"vxSlicora64/20260301", {"vxSlicora64", "20260301"}},
      {"vxSlicora64\\20260301", {"vxSlicora64", "20260301"}},
      {"vxSlicora64，20260301", {"vxSlicora64", "20260301"}},
      {"duVizivuzi\\duVizivuzi.exe,20250101", {"duVizivuzi", "duVizivuzi.exe", "20250101"}},
      {"a,,b", {"a", "", "b"}},
      {"vxTridex64", {"vxTridex64"}},
      {",20260301", {"", "20260301"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(SplitLanEntry(c.entry), c.fields);
  }
}

class WebCheckTest : public LauncherTest {
 protected:
  // Returns what CheckForUpdates returns: the number of flagged items, or -1 when the answer to
  // the .NET prompt ends the check.
  int Check(UpdateItemList& list, const DotNetPrompt& prompt = {}) {
    return list.CheckForUpdates(settings_, prompt);
  }
};

// An item is flagged when the offered date is newer than the installed one. With kOldProgram
// installed, an offer of kOldDate or 20240101 leaves the flag at 0 and an offer of kNewDate sets
// it. A missing file, or one without a version marker, is outdated by whatever date is offered,
// even 20000101 or 1; without an offer it is left alone.
TEST_F(WebCheckTest, FlagsWhatTheVersionListOffersNewer) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> list;
    std::map<std::string, std::string> installed;  // path -> program
    std::map<std::string, int> outdated;           // the flagged ones
  };
  const std::string oldDate = std::to_string(kOldDate);
  const std::string newDate = std::to_string(kNewDate);
  const Case cases[] = {
      {"two newer, the rest equal",
       {{"vxRenova", oldDate},
        {"vxSlicora64", newDate},
        {"vxTridex64", newDate},
        {"vxLitescope", oldDate}},
       {{"vxRenova", kOldProgram},
        {"vxSlicora64", kOldProgram},
        {"vxTridex64", kOldProgram},
        {"vxLitescope", kOldProgram}},
       {{"vxSlicora64", 1}, {"vxTridex64", 1}}},
      {"a key missing or empty leaves an old file alone",
       {{"vxSlicora64", ""}, {"vxTridex64", "  "}},
       {{"vxSlicora64", kOldProgram}, {"vxTridex64", kOldProgram}},
       {}},
      {"an older offer is no update",
       {{"vxSlicora64", "20240101"}},
       {{"vxSlicora64", kOldProgram}},
       {}},
      {"a missing file is fetched when offered, into its subfolder too",
       {{"duVizivuzi", "20250101"}, {"Dicom.Core.dll", "1"}, {"vxLitescope", newDate}},
       {},
       {{"duVizivuzi", 1}, {"Dicom.Core.dll", 1}, {"vxLitescope", 1}}},
      {"a file without a version marker is outdated when offered",
       {{"vxTridex64", "20000101"}},
       {{"vxTridex64", VX_UPDATE_SITE_SCRIPT}},
       {{"vxTridex64", 1}}},
      {"the launcher itself",
       {{"vxRenova", newDate}},
       {{"vxRenova", kOldProgram}},
       {{"vxRenova", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder. A program left over from the case before would turn
    // "missing" into "installed" and change the count.
    fs::remove_all(folder_.Path());
    fs::create_directories(folder_.Path());
    for (const auto& [path, program] : c.installed) Install(path, program);
    Site().SetVersionList(c.list);
    UpdateItemList list;
    // Every entry of `outdated` is 1, so its size is the number of flagged items.
    EXPECT_EQ(Check(list), static_cast<int>(c.outdated.size()));
    // All six names are expected in every case, with 0 for those that are not outdated. In the
    // first case two are 1 and four are 0. Comparing whole maps also catches an item that was
    // added to or dropped from the list.
    std::map<std::string, int> expected;
    for (const char* name :
         {"vxRenova", "Dicom.Core.dll", "vxSlicora64", "vxTridex64", "vxLitescope", "duVizivuzi"})
      expected[name] = c.outdated.count(name) ? 1 : 0;
    EXPECT_EQ(Flags(list), expected);
    // The list is stored byte for byte in the staging folder.
    EXPECT_EQ(ReadAll(settings_.VersionListPath()), ReadAll(Site().Root() + "update.html"));
    // Nothing announces a launcher update before one is staged.
    EXPECT_EQ(ConfigValue("Voxamo", "LaunchUpdate"), "(none)");
  }
}

// The offered date has to outlive the check, because the installation compares the fetched file
// with it: the dialog tests see a file of another date turned down with "版本不符".
TEST_F(WebCheckTest, TheOfferedDateIsKeptForTheInstallation) {
  InstallOldSuite();
  Site().SetVersionList({{"vxSlicora64", std::to_string(kNewDate)}});
  UpdateItemList list;
  ASSERT_EQ(Check(list), 1);
  const UpdateItem* item = list.FindPending();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->path, "vxSlicora64");
  EXPECT_EQ(item->offeredDate, kNewDate);
}

TEST_F(WebCheckTest, NeedNotCheckUpdateOneSkipsEveryCheckOtherValuesDoNot) {
  // Nothing installed: every offered file would count.
  Site().SetVersionList({{"vxSlicora64", std::to_string(kNewDate)}});
  // Each row is the value, the expected count and the expected number of requests. "1" gives 0 and
  // 0: zero requests show that the check ended before it reached the site, and did not just find
  // nothing. "2" and "0" each fetch the version list once and flag the one file offered.
  for (const auto& [value, expected, requests] :
       {std::tuple{"1", 0, 0}, std::tuple{"2", 1, 1}, std::tuple{"0", 1, 1}}) {
    SCOPED_TRACE(value);
    // The site goes on collecting requests, so without this the second and third rows would also
    // count those of the rows before.
    Site().ClearRequests();
    Config().WriteString("Voxamo", "NeedNotCheckUpdate", value);
    UpdateItemList list;
    EXPECT_EQ(Check(list), expected);
    EXPECT_EQ(static_cast<int>(Site().Requests().size()), requests);
  }
}

// The codes tell the failures apart: -2 for a 404, -3 for a list sent in a content coding, -1
// where no usable reply came. The list on the site does offer a newer vxSlicora64, so a check that
// flags nothing shows that the list was not used.
TEST_F(WebCheckTest, AVersionListThatDoesNotArriveIsNoUpdate) {
  InstallOldSuite();
  Site().SetVersionList({{"vxSlicora64", std::to_string(kNewDate)}});
  struct Case {
    const char* what;
    std::string site;
    std::string caFile;
    std::string behaviour;
    int result;  // DownloadVersionFile
  };
  const Case cases[] = {
      {"a 404", Site().Address(), Site().CaFile(), "missing", -2},
      {"a stalled reply", Site().Address(), Site().CaFile(), "stall", -1},
      {"a reply without a length", Site().Address(Scheme::kHttp), "", "no-length", -1},
      {"a certificate of another CA", Site().Address(Scheme::kHttpsOtherCa), Site().CaFile(), "",
       -1},
      {"the test CA not trusted (the system's store)", Site().Address(), "", "", -1},
      {"no server", "https://127.0.0.1:1", Site().CaFile(), "", -1},
      {"an address the launcher does not use", "", Site().CaFile(), "", -1},
      {"a list in a content coding", Site().Address(), Site().CaFile(), "gzip", -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed first, so that a list found after the download can only have been left by this
    // attempt.
    fs::remove(settings_.VersionListPath());
    settings_.site = c.site;
    settings_.caFile = c.caFile;
    Site().SetBehaviours({{"update.html", c.behaviour}});
    std::string why;
    EXPECT_EQ(DownloadVersionFile(settings_, &why), c.result);
    // Every failure has to give a reason as well as a code.
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(fs::exists(settings_.VersionListPath()));
    // The transfer writes to a ".part" file. It has to go as well, or a broken download would
    // leave its remains in the staging folder.
    EXPECT_FALSE(fs::exists(settings_.VersionListPath() + ".part"));
    UpdateItemList list;
    // The check turns each of these failures into 0, the same as "nothing newer". It must not be
    // -1, which is the result of a check ended at the .NET prompt.
    EXPECT_EQ(Check(list), 0);
  }
}

TEST_F(WebCheckTest, PlainHttpWorksWhenConfigured) {
  InstallOldSuite();
  Site().SetVersionList({{"vxSlicora64", std::to_string(kNewDate)}});
  // The address goes through ResolveUpdateSite as a configured one would. value() throws if plain
  // http were refused, so the test cannot go on with an unusable address.
  settings_.site = ResolveUpdateSite(Site().Address(Scheme::kHttp)).value();
  // Plain http has no certificate to verify, so the check has to work without a CA file.
  settings_.caFile.clear();
  UpdateItemList list;
  EXPECT_EQ(Check(list), 1);
}

// The prompt needs both OpenURL1 and OpenInfo1. IDCANCEL means "ignore" and lets the check go on
// to its count; the other answer tried, IDOK, ends it with -1. The rows with a single key answer
// IDOK on purpose: if a prompt did appear there, the result would be -1 instead of 1 and the row
// would fail twice.
TEST_F(WebCheckTest, TheDotNetPromptOnlyWithBothKeysAndOnlyCancelGoesOn) {
  InstallOldSuite();
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> keys;
    int answer;
    int prompts;
    int result;
  };
  const std::string newDate = std::to_string(kNewDate);
  const Case cases[] = {
      {"both keys, ignored",
       {{"OpenURL1", "https://dotnet.example.org/4"},
        {"OpenInfo1", "请安装"},
        {"vxSlicora64", newDate}},
       platform::IDCANCEL,
       1,
       1},
      {"both keys, another end",
       {{"OpenURL1", "https://dotnet.example.org/4"},
        {"OpenInfo1", "请安装"},
        {"vxSlicora64", newDate}},
       platform::IDOK,
       1,
       -1},
      {"the address only",
       {{"OpenURL1", "https://dotnet.example.org/4"}, {"vxSlicora64", newDate}},
       platform::IDOK,
       0,
       1},
      {"the hint only", {{"OpenInfo1", "请安装"}, {"vxSlicora64", newDate}}, platform::IDOK, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site().SetVersionList(c.keys);
    int prompts = 0;
    std::string address, hint;
    UpdateItemList list;
    EXPECT_EQ(Check(list,
                    [&](const std::string& a, const std::string& h) {
                      ++prompts;
                      address = a;
                      hint = h;
                      return c.answer;
                    }),
              c.result);
    EXPECT_EQ(prompts, c.prompts);
    // Without a prompt both strings stay empty, so they are compared only after one was shown.
    if (prompts > 0) {
      EXPECT_EQ(address, "https://dotnet.example.org/4");
      EXPECT_EQ(hint, "请安装");
    }
  }
}

// Setting lanConfigPath is what turns CheckForUpdates from the web check to the LAN check. The
// share is a temporary folder of its own, apart from the program folder.
class LanCheckTest : public LauncherTest {
 protected:
  void SetUp() override {
    // The base runs first, so the path set below is the one that stands.
    LauncherTest::SetUp();
    ASSERT_TRUE(share_.Ok());
    settings_.lanConfigPath = share_ / "局域网更新.ini";
  }
  void WriteLanConfig(const std::string& text) {
    // Binary mode keeps the text byte for byte, so the staged copy can be compared with it, and
    // trunc replaces the text of the case before. The stream is a temporary: the file is complete
    // and closed when the statement ends, before a check reads it.
    std::ofstream(settings_.lanConfigPath, std::ios::binary | std::ios::trunc) << text;
  }

  vx::test::TempDir share_{"vx_launcher_share_"};
};

// Entries are read as File1, File2 and so on until a number is missing. With File1 and File3 only,
// File3 is not reached. An entry that is passed over does not end the list: in the last case nine
// are skipped and File10 still becomes an item.
TEST_F(LanCheckTest, EntriesAndWhatTheyFlag) {
  InstallOldSuite();
  // Three kinds of installed version are set up here. settings.ini stands at 20250101, so an offer
  // of newDate flags it and one of oldDate does not. plain.ini has no LanUpdateVersion and
  // helper.dll no version at all; both count as 0, so an offer of 1 is already newer.
  std::ofstream(Program("settings.ini")) << "[Voxamo]\nLanUpdateVersion=20250101\n";
  std::ofstream(Program("plain.ini")) << "[Voxamo]\n";
  std::ofstream(Program("helper.dll")) << "library";
  const std::string newDate = std::to_string(kNewDate);
  const std::string oldDate = std::to_string(kOldDate);
  struct Case {
    const char* what;
    std::string config;
    std::vector<std::pair<std::string, int>> items;  // name and needUpdate, in order
  };
  const Case cases[] = {
      {"comma, slash and the full-width comma",
       "[Voxamo]\nVersion=20210624\nFile1=vxSlicora64," + newDate + "\nFile2=vxTridex64/" +
           newDate + "\nFile3=vxLitescope，" + oldDate + "\n",
       {{"vxSlicora64", 1}, {"vxTridex64", 1}, {"vxLitescope", 0}}},
      {"the format compared ignoring case, the list ends at the first gap",
       "[Voxamo]\nVersion=20210624\nFile1=vxSlicora64," + newDate + "\nFile3=vxTridex64," +
           newDate + "\n",
       {{"vxSlicora64", 1}}},
      {"a file in a subfolder names the folder, with a version of 0",
       "[Voxamo]\nVersion=20210624\nFile1=duVizivuzi\\duVizivuzi.exe," + newDate + "\n",
       {{"duVizivuzi", 0}}},
      {"no version: installed programs are current, missing ones outdated",
       "[Voxamo]\nVersion=20210624\nFile1=vxSlicora64\nFile2=vxNotThere.exe\n",
       {{"vxSlicora64", 0}, {"vxNotThere.exe", 1}}},
      {"other kinds of file count as version 0, ini files by LanUpdateVersion",
       "[Voxamo]\nVersion=20210624\nFile1=helper.dll,1\nFile2=settings.ini," + newDate +
           "\nFile3=plain.ini,1\nFile4=settings.ini," + oldDate + "\n",
       {{"helper.dll", 1}, {"settings.ini", 1}, {"plain.ini", 1}, {"settings.ini", 0}}},
      {"an entry without a name is passed over",
       "[Voxamo]\nVersion=20210624\nFile1=," + newDate + "\nFile2=..," + newDate +
           "\nFile3=vxTridex64," + newDate + "\n",
       {{"vxTridex64", 1}}},
      {"the launcher's own names are passed over",
       "[Voxamo]\nVersion=20210624\nFile1=.vxRenova.lock," + newDate + "\nFile2=vxTemp," + newDate +
           "\nFile3=VXBACKUP," + newDate + "\nFile4=vxSlicora64.download," + newDate +
           "\nFile5=vxSlicora64.download.part," + newDate + "\nFile6=vxTridex64.lancopy," +
           newDate + "\nFile7=vxLitescope.vxnew," + newDate + "\nFile8=.vxprofile-12-0.tmp," +
           newDate + "\nFile9=Voxamo版本.ini.part," + newDate + "\nFile10=vxTridex64," + newDate +
           "\n",
       {{"vxTridex64", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteLanConfig(c.config);
    UpdateItemList list;
    int flagged = 0;
    // needUpdate is 0 or 1, so the sum is the number of flagged items: 1 + 1 + 1 + 0 = 3 for the
    // case with helper.dll and the ini files.
    for (const auto& item : c.items) flagged += item.second;
    EXPECT_EQ(list.CheckForUpdates(settings_, {}), flagged);
    // A vector keeps order and repeats. The two entries for settings.ini become two items with
    // different flags, which a map by name would merge.
    std::vector<std::pair<std::string, int>> items;
    for (int i = 0; i < list.Count(); ++i)
      items.emplace_back(list.At(i).name, list.At(i).needUpdate);
    EXPECT_EQ(items, c.items);
    // The check reads a copy in the staging folder.
    EXPECT_EQ(list.StagedConfigPath(), Staged("局域网更新.ini"));
    EXPECT_EQ(ReadAll(list.StagedConfigPath()), c.config);
  }
}

// Thousands of entries are looked up in one reading of the configuration, not one each.
TEST_F(LanCheckTest, TheConfigurationIsReadOnce) {
  std::string config = "[Voxamo]\nVersion=20210624\n";
  // The numbers must run without a gap, since a gap ends the list. None of the tool files is
  // installed, so all 300 entries are flagged as missing.
  for (int n = 1; n <= 300; ++n)
    config += "File" + std::to_string(n) + "=tool" + std::to_string(n) + ".dat,20260301\n";
  WriteLanConfig(config);
  // The watch needs an existing folder, so the staging folder is made before the check would need
  // it.
  fs::create_directories(settings_.StagingFolder());
  // Non-blocking, so the read loop below ends with an error once the queue is empty instead of
  // waiting for further events.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Closes are watched too: inotify merges an event into an identical one not yet read.
  ASSERT_GE(
      ::inotify_add_watch(watch, settings_.StagingFolder().c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
  UpdateItemList list;
  EXPECT_EQ(list.CheckForUpdates(settings_, {}), 300);
  int opened = 0;
  // The events are read in place through a cast, so the buffer must be aligned for inotify_event.
  // One read can return many events.
  alignas(inotify_event) char buffer[1 << 16];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // The watch is on the folder, so events for other files arrive too and are sorted out by
      // name. An event with a length of 0 has no name to compare.
      if ((event->mask & IN_OPEN) && event->len > 0 && std::string(event->name) == "局域网更新.ini")
        ++opened;
      // Events differ in size: the fixed header is followed by `len` bytes of name and padding,
      // and the next event begins after them.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  EXPECT_EQ(opened, 1);
}

// The configuration is copied no further than its reader would read it (64 MiB): a larger one is
// refused from its size, before anything of it is copied, and the check finds nothing.
TEST_F(LanCheckTest, AConfigurationLargerThanItsReaderReadsIsNotCopied) {
  InstallOldSuite();
  // The entry is valid and offers a newer program, so finding nothing below can come only from the
  // size of the file.
  WriteLanConfig("[Voxamo]\nVersion=20210624\nFile1=vxSlicora64," + std::to_string(kNewDate) +
                 "\n");
  // Sparse: it takes no room.
  fs::resize_file(settings_.lanConfigPath, (std::uintmax_t{64} << 20) + 1);
  UpdateItemList list;
  // The file is 67108865 bytes long, one more than 64 MiB. The result -3 stands apart from -2 for
  // a file that is not there and -1 for no configured path.
  EXPECT_EQ(list.StageLanConfig(settings_), -3);
  EXPECT_EQ(list.CheckForUpdates(settings_, {}), 0);
  // After a refusal no staged path is set, and neither the copy nor its ".vxnew" file may remain.
  EXPECT_EQ(list.StagedConfigPath(), "");
  EXPECT_FALSE(fs::exists(Staged("局域网更新.ini")));
  EXPECT_FALSE(fs::exists(Staged("局域网更新.ini.vxnew")));
}

// The launcher's name is recognised ignoring case. Its kind matters later: the dialog stages the
// launcher instead of replacing it. The check alone must not write LaunchUpdate, which is set once
// the new launcher has been staged.
TEST_F(LanCheckTest, TheLauncherEntryIsTheLaunchersOwnKind) {
  InstallOldSuite();
  WriteLanConfig("[Voxamo]\nVersion=20210624\nFile1=VXRENOVA," + std::to_string(kNewDate) + "\n");
  UpdateItemList list;
  ASSERT_EQ(list.CheckForUpdates(settings_, {}), 1);
  EXPECT_EQ(list.At(0).kind, UpdateItem::kLauncher);
  EXPECT_EQ(list.At(0).offeredDate, kNewDate);
  EXPECT_EQ(ConfigValue("Voxamo", "LaunchUpdate"), "(none)");
}

TEST_F(LanCheckTest, NoConfigurationOrAnotherFormatIsNoUpdate) {
  InstallOldSuite();
  // One list serves the whole test, so each call also has to cope with what the call before left
  // in it.
  UpdateItemList list;
  EXPECT_EQ(list.StageLanConfig(settings_), -2);  // not written yet
  EXPECT_EQ(list.CheckForUpdates(settings_, {}), 0);
  WriteLanConfig("[Voxamo]\nVersion=20210625\nFile1=vxSlicora64," + std::to_string(kNewDate) +
                 "\n");
  // The format number differs in its last digit only, 20210625 for 20210624. That is enough to
  // ignore the file: the entry would be flagged otherwise, yet no item is made of it.
  EXPECT_EQ(list.CheckForUpdates(settings_, {}), 0);
  EXPECT_EQ(list.Count(), 0);
  // A LAN configuration path means no web check: the site is never asked.
  EXPECT_TRUE(Site().Requests().empty());
  // With no path configured there is nothing to stage, which is -1 and not the -2 of a missing
  // file.
  settings_.lanConfigPath.clear();
  EXPECT_EQ(list.StageLanConfig(settings_), -1);
}

TEST(IniDateVersion, LanUpdateVersionOrNothing) {
  vx::test::TempDir dir;
  const std::string ini = dir / "a.ini";
  DateVersion v;
  // A value that no reading would give: if it is still 7 after the failed call, a failure leaves
  // the caller's version untouched.
  v.year = 7;
  EXPECT_EQ(ReadIniDateVersion(ini, &v), -1);
  EXPECT_EQ(v.year, 7);
  std::ofstream(ini) << "[Voxamo]\nLanUpdateVersion=20221118\n";
  EXPECT_EQ(ReadIniDateVersion(ini, &v), 0);
  // The number is split into 2022 and 1118, the last four digits being month and day, with 1 and 0
  // ahead of them.
  EXPECT_EQ(v, (DateVersion{1, 0, 2022, 1118}));
}

}  // namespace
}  // namespace vx::launcher::test
