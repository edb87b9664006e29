/*
 * Exercises an in-memory XML tree through its typed attributes, text, child elements, Base64
 * content, and loading and saving. The value tests build a document, send it through RoundTrip and
 * read the result back, so they cover escaping and number formatting as well as the accessors. The
 * others load literal text or files and check failure: a failed load returns false, leaves a
 * message in LastError and leaves the document without a root, even if it had one before. Elements
 * are handles that may be null, and a null handle accepts every call made on it here.
 */
#include "platform/xml/xml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::XmlDocument;
using platform::XmlElement;

// Saves and loads again, so every check below sees what a file would hold.
XmlDocument RoundTrip(const XmlDocument& doc) {
  XmlDocument back;
  // This is EXPECT because ASSERT can only be used in a function returning void. After a failed
  // load the caller goes on with a document that has no root, and its reads then give their
  // defaults.
  EXPECT_TRUE(back.LoadFromString(doc.SaveToString())) << back.LastError();
  return back;
}

TEST(Xml, IntegerAttributesRoundTrip) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a conversion that passed through
  // double would be caught. The smallest int is written as a subtraction because 2147483648 itself
  // does not fit an int.
  const int64_t values[] = {0,
                            1,
                            -1,
                            2147483647,
                            -2147483647 - 1,
                            9007199254740993LL,
                            std::numeric_limits<int64_t>::min(),
                            std::numeric_limits<int64_t>::max()};
  XmlDocument doc("r");
  int i = 0;
  for (int64_t v : values) doc.Root().SetAttribute("a" + std::to_string(i++), v);
  const XmlDocument back = RoundTrip(doc);
  i = 0;
  for (int64_t v : values) {
    const std::string name = "a" + std::to_string(i++);
    // The default 42 is not among the values, so a failed read cannot pass for a good one.
    EXPECT_EQ(back.Root().AttrInt64(name, 42), v) << name;
    // A number outside the range of int must give the default, not its low 32 bits: 2^53 + 1 read
    // with AttrInt gives 42.
    const bool fitsInt =
        v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
    EXPECT_EQ(back.Root().AttrInt(name, 42), fitsInt ? static_cast<int>(v) : 42) << name;
  }
}

TEST(Xml, DoublesAreKeptExactly) {
  // The list includes the largest finite double and the smallest subnormal, along with fractions
  // that have no exact binary form.
  const double values[] = {0.0,
                           -0.0,
                           0.1,
                           -2.5,
                           1.0 / 3.0,
                           1e-300,
                           1.7976931348623157e308,
                           4.9e-324,
                           123456789.123456789,
                           -1e22};
  XmlDocument doc("r");
  int i = 0;
  for (double v : values) doc.Root().SetAttribute("d" + std::to_string(i++), v);
  const XmlDocument back = RoundTrip(doc);
  i = 0;
  for (double v : values) {
    const std::string name = "d" + std::to_string(i++);
    const double r = back.Root().AttrDouble(name, 99.0);
    EXPECT_EQ(r, v) << name << " = " << back.Root().AttrText(name);
    // -0.0 == 0.0 holds, so the comparison above cannot see a lost minus sign; signbit can.
    EXPECT_EQ(std::signbit(r), std::signbit(v)) << name;
  }
  // The shortest form, not a 17-digit expansion of 0.1.
  EXPECT_EQ(back.Root().AttrText("d2"), "0.1");
}

TEST(Xml, TextAndBoolAttributesRoundTrip) {
  XmlDocument doc("r");
  XmlElement root = doc.Root();
  // An XML parser turns a raw line break inside an attribute into a space, so the newline survives
  // only if it is saved as a character reference.
  root.SetAttribute("name", "病历 <1> & \"二\" 'x'\n第二行");
  // Without an overload for it, a char pointer would convert to bool in preference to std::string,
  // because a built-in conversion ranks above a constructor call.
  root.SetAttribute("literal", "text");  // a literal must not be taken for a bool
  root.SetAttribute("yes", true);
  root.SetAttribute("no", false);
  root.SetAttribute("empty", std::string());
  const XmlDocument back = RoundTrip(doc);
  EXPECT_EQ(back.Root().AttrText("name"), "病历 <1> & \"二\" 'x'\n第二行");
  EXPECT_EQ(back.Root().AttrText("literal"), "text");
  // Each default is the opposite of the expected value, so a missing attribute would fail the
  // check.
  EXPECT_TRUE(back.Root().AttrBool("yes", false));
  EXPECT_FALSE(back.Root().AttrBool("no", true));
  EXPECT_TRUE(back.Root().HasAttribute("empty"));
  // An attribute that is present but empty counts as text; the default is for a missing one.
  EXPECT_EQ(back.Root().AttrText("empty", "default"), "");
}

TEST(Xml, BoolForms) {
  // The recognised forms are paired with the opposite default, which shows that the text decided.
  // Nonzero numbers such as "-1" are true, case and surrounding blanks are ignored, and unknown or
  // empty text gives the default.
  struct Case {
    const char* text;
    bool def;
    bool expected;
  } cases[] = {
      {"1", false, true},    {"0", true, false},      {"true", false, true}, {"false", true, false},
      {"TRUE", false, true}, {"False", true, false},  {"-1", false, true},   {" 1 ", false, true},
      {"maybe", true, true}, {"maybe", false, false}, {"", true, true},
  };
  for (const Case& c : cases) {
    XmlDocument doc("r");
    doc.Root().SetAttribute("b", c.text);
    EXPECT_EQ(doc.Root().AttrBool("b", c.def), c.expected)
        << "'" << c.text << "' default " << c.def;
  }
}

TEST(Xml, MissingOrUnreadableAttributeGivesDefault) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(R"(<r n="12abc" big="99999999999" d="x1.5" s=""/>)"))
      << doc.LastError();
  const XmlElement r = doc.Root();
  EXPECT_EQ(r.AttrText("missing", "dflt"), "dflt");
  EXPECT_EQ(r.AttrInt("missing", -7), -7);
  EXPECT_EQ(r.AttrDouble("missing", 2.5), 2.5);
  EXPECT_TRUE(r.AttrBool("missing", true));
  // The whole text must be a number: "12abc" gives the default 5, not 12.
  EXPECT_EQ(r.AttrInt("n", 5), 5);
  // 99999999999 is a good number but too large for int, so AttrInt gives the default while
  // AttrInt64 reads it.
  EXPECT_EQ(r.AttrInt("big", 5), 5);
  EXPECT_EQ(r.AttrInt64("big", 5), 99999999999LL);
  EXPECT_EQ(r.AttrDouble("d", 1.25), 1.25);
  EXPECT_EQ(r.AttrInt("s", 3), 3);
}

TEST(Xml, NestedChildrenAndChineseText) {
  XmlDocument doc("研究");
  XmlElement series = doc.Root().AppendChild("Series");
  series.SetAttribute("uid", "1.2.3");
  // AppendChild returns the new element, so the attribute lands on the Image and not on the
  // Series.
  for (int i = 0; i < 3; ++i) series.AppendChild("Image").SetAttribute("n", i);
  series.AppendChild("Note").SetText("头颅 CT 平扫 — first line\nsecond < line");
  doc.Root().AppendChild("Series").SetAttribute("uid", "4.5");

  const XmlDocument back = RoundTrip(doc);
  const XmlElement root = back.Root();
  EXPECT_EQ(root.Name(), "研究");
  ASSERT_EQ(root.Children("Series").size(), 2u);
  // Without a name Children counts every child element: two Series here, and below three Images
  // and one Note, which makes four.
  EXPECT_EQ(root.Children().size(), 2u);
  const XmlElement first = root.FirstChild("Series");
  EXPECT_EQ(first.AttrText("uid"), "1.2.3");
  EXPECT_EQ(first.NextSibling("Series").AttrText("uid"), "4.5");
  const auto images = first.Children("Image");
  // This has to be an ASSERT, because the loop after it indexes three entries.
  ASSERT_EQ(images.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(images[i].AttrInt("n", -1), i);
  EXPECT_EQ(first.Children().size(), 4u);
  EXPECT_EQ(first.FirstChild("Note").Text(), "头颅 CT 平扫 — first line\nsecond < line");
}

TEST(Xml, SetTextReplacesChildren) {
  XmlDocument doc("r");
  XmlElement e = doc.Root().AppendChild("e");
  e.AppendChild("inner").SetText("old");
  e.SetText("new");
  // SetText drops child elements as well as old text, so "inner" is gone.
  EXPECT_TRUE(e.FirstChild().IsNull());
  EXPECT_EQ(e.Text(), "new");
  EXPECT_TRUE(doc.Root().RemoveChild(e));
  EXPECT_TRUE(doc.Root().FirstChild("e").IsNull());
  // The handle is passed again after its element has left the tree; the call must answer false.
  EXPECT_FALSE(doc.Root().RemoveChild(e));  // no longer a child
}

TEST(Xml, NullElementIsHarmless) {
  XmlDocument doc("r");
  XmlElement missing = doc.Root().FirstChild("nothing");
  ASSERT_TRUE(missing.IsNull());
  // Writes through a null handle do nothing and reads give the default, so a chain such as
  // Root().FirstChild("x").AttrInt("y") needs no check in between.
  missing.SetAttribute("a", 1);
  missing.SetText("x");
  missing.SetBase64(std::vector<uint8_t>{1, 2});
  EXPECT_TRUE(missing.AppendChild("c").IsNull());
  EXPECT_TRUE(missing.FirstChild().IsNull());
  EXPECT_TRUE(missing.Children().empty());
  EXPECT_EQ(missing.AttrInt("a", 9), 9);
  EXPECT_EQ(missing.Text(), "");
  EXPECT_TRUE(missing.GetBase64().empty());
  EXPECT_EQ(missing.Name(), "");
  // A document built without a root name has no root until something is loaded.
  EXPECT_TRUE(XmlDocument().Root().IsNull());
}

TEST(Xml, Base64KeepsBinaryBytes) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  // The sizes cover no bytes, whole groups of three with no padding, and 1, 256 and 1000 bytes,
  // which leave one byte over and need two padding signs. The zero bytes would expose any handling
  // as C strings.
  const std::vector<std::vector<uint8_t>> cases = {
      {}, {0}, {0, 0, 0}, {0xFF, 0x00, 0xFE}, all, std::vector<uint8_t>(1000, 0)};
  for (const auto& bytes : cases) {
    XmlDocument doc("r");
    doc.Root().AppendChild("blob").SetBase64(bytes);
    const XmlDocument back = RoundTrip(doc);
    EXPECT_EQ(back.Root().FirstChild("blob").GetBase64(), bytes) << bytes.size() << " bytes";
    EXPECT_EQ(back.Root().FirstChild("blob").AttrText("dt:dt"), "bin.base64");
  }
}

TEST(Xml, Base64WithLineBreaksFromOtherWriters) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString("<r><b>AAEC\r\n  /wA=\n</b></r>"));
  // AAEC decodes to 0, 1, 2 and /wA= to FF 00; the line breaks and spaces between the groups must
  // be skipped.
  EXPECT_EQ(doc.Root().FirstChild("b").GetBase64(), (std::vector<uint8_t>{0, 1, 2, 0xFF, 0}));
}

TEST(Xml, SavedFormIsUtf8WithDeclaration) {
  XmlDocument doc("r");
  doc.Root().SetText("中");
  const std::string s = doc.SaveToString();
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(s.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << s;
  EXPECT_NE(s.find("\xE4\xB8\xAD"), std::string::npos) << s;  // "中" as UTF-8 bytes

  // A document loaded with another declared encoding is saved as UTF-8 with one declaration.
  XmlDocument gb;
  // D6 D0 is 中 in GB18030, so the loader has to follow the declared encoding to get the text
  // right.
  ASSERT_TRUE(gb.LoadFromString("<?xml version=\"1.0\" encoding=\"GB18030\"?><r>\xD6\xD0</r>"))
      << gb.LastError();
  EXPECT_EQ(gb.Root().Text(), "中");
  const std::string saved = gb.SaveToString();
  EXPECT_EQ(saved.find("GB18030"), std::string::npos) << saved;
  // Equal first and last positions mean there is no second declaration.
  EXPECT_EQ(saved.find("<?xml"), saved.rfind("<?xml")) << saved;
}

TEST(Xml, FilesRoundTrip) {
  const vx::test::TempDir tmp("vx_xml_");
  ASSERT_TRUE(tmp.Ok());
  const std::filesystem::path dir = tmp.Path();
  const std::string path = (dir / "设置.xml").string();
  XmlDocument doc("Settings");
  doc.Root().AppendChild("Window").SetAttribute("w", 1280);
  ASSERT_TRUE(doc.SaveToFile(path)) << doc.LastError();
  XmlDocument back;
  ASSERT_TRUE(back.LoadFromFile(path)) << back.LastError();
  EXPECT_EQ(back.Root().FirstChild("Window").AttrInt("w"), 1280);

  // The document still holds the tree loaded above, so the null root below shows that a failed
  // load discards it.
  EXPECT_FALSE(back.LoadFromFile((dir / "missing.xml").string()));
  EXPECT_NE(back.LastError().find("missing.xml"), std::string::npos);
  EXPECT_TRUE(back.Root().IsNull());
  // Saving does not create missing folders; it fails and reports why.
  EXPECT_FALSE(doc.SaveToFile((dir / "no" / "such" / "folder.xml").string()));
  EXPECT_FALSE(doc.LastError().empty());
}

TEST(Xml, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
  const vx::test::TempDir tmp("vx_xml_");
  ASSERT_TRUE(tmp.Ok());
  const vx::test::SpecialFiles special(tmp.Path());
  ASSERT_TRUE(special.Ok());
  for (const std::string& path : special.Paths()) {
    SCOPED_TRACE(path);
    // The document starts with a root so that the last check proves the failed load removed it.
    XmlDocument doc("previous");
    EXPECT_FALSE(doc.LoadFromFile(path));
    EXPECT_NE(doc.LastError().find(path), std::string::npos) << doc.LastError();
    EXPECT_TRUE(doc.Root().IsNull());
  }
}

TEST(Xml, MalformedInputFailsCleanly) {
  struct Case {
    const char* what;
    // The binary case contains a zero byte, so its string is built with an explicit length of 8.
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"blank", "   \n"},
      {"truncated", "<r><a x=\"1\"><b>"},
      {"truncated attribute", "<r a=\"1"},
      {"mismatched tags", "<r><a></b></r>"},
      {"two roots", "<r/><s/>"},
      {"unquoted attribute", "<r a=1/>"},
      {"undefined entity", "<r>&nosuch;</r>"},
      {"comment only", "<!-- nothing -->"},
      {"binary junk", std::string("\x00\xFF\xFE<\x01\x02>\x80", 8)},
      {"text only", "just words"},
  };
  for (const Case& c : cases) {
    XmlDocument doc("previous");
    EXPECT_FALSE(doc.LoadFromString(c.text)) << c.what;
    EXPECT_FALSE(doc.LastError().empty()) << c.what;
    EXPECT_TRUE(doc.Root().IsNull()) << c.what;
  }
  XmlDocument doc;
  // The wrong end tag stands on the second line, where the message must place it.
  ASSERT_FALSE(doc.LoadFromString("<r>\n  <a></b>\n</r>"));
  EXPECT_NE(doc.LastError().find("line 2"), std::string::npos) << doc.LastError();
  EXPECT_NE(doc.LastError().find("column"), std::string::npos) << doc.LastError();
  // A later good load clears the error.
  EXPECT_TRUE(doc.LoadFromString("<ok/>"));
  EXPECT_EQ(doc.LastError(), "");
}

}  // namespace
