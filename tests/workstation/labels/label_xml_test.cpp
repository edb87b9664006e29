// The labels' XML form: the common attributes and styles, the value forms, the point blocks
// (checked with Python's base64 and struct as little-endian floats) and the kinds loaded
// finished without points.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "platform/xml/xml.h"
#include "tests/support/temp_dir.h"
#include "tests/workstation/labels/label_fixture.h"
#include "workstation/labels/label_point.h"
#include "workstation/labels/label_xml.h"
#include "workstation/render/file_utils.h"

namespace vx::tridex::test {
namespace {

// Checks what a label writes to XML and what it takes back. The first tests save or load whole
// labels made by a canvas's manager, with tables of missing, empty and malformed attributes. The
// middle ones call the point block writer and reader directly, two of them on the same awkward
// floats, and one has Python decode the bytes independently. The last drives labels loaded without
// points through mouse, drawing and point calls. Saved captures the label as it is at the call, so
// later changes to the label do not reach the returned document.
platform::XmlDocument Saved(const LabelInterface& label) {
  platform::XmlDocument doc("Label");
  platform::XmlElement root = doc.Root();
  label.SaveXml(root);
  return doc;
}

TEST(LabelXml, CommonFormWritesTheAttributesAndStyles) {
  Canvas canvas;
  LabelInterface* label = canvas.manager.CreateLabel(1, 2);
  auto* base = static_cast<LabelBase*>(label);
  // The sixteen numbers are four groups of a size and an RGB colour in 0 to 255: line normal, line
  // hover, point normal, point hover. Colours are saved divided by 255 with two decimals, so 100
  // becomes 0.39 and the hover components 1, 2, 3 become 0.00, 0.01, 0.01.
  base->SetStyleFromText(0, "3,100,200,255,4,1,2,3,5,0,0,0,6,255,255,255");
  label->SetShowProperty(5);
  label->SetVisible(false);
  const platform::XmlDocument doc = Saved(*label);
  const platform::XmlElement root = doc.Root();
  EXPECT_EQ(root.AttrText("Type"), "ELabelPoint");
  EXPECT_EQ(root.AttrText("CreateWndID"), "2");
  EXPECT_EQ(root.AttrText("IsShow"), "0");
  EXPECT_EQ(root.AttrText("ShowProperty"), "5");
  EXPECT_EQ(root.AttrText("NeedAddToLabelList"), "1");
  EXPECT_EQ(root.AttrText("CreateID"), "2000");
  const auto tools = root.Children("ToolProperty");
  // Fatal on a mismatch, because the lines below index the three elements.
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0].AttrText("Type"), "Line");
  EXPECT_EQ(tools[0].AttrText("NormalSize"), "3.000000");
  EXPECT_EQ(tools[0].AttrText("NormalColor"), "0.39, 0.78, 1.00");
  EXPECT_EQ(tools[0].AttrText("HoverColor"), "0.00, 0.01, 0.01");
  EXPECT_EQ(tools[1].AttrText("Type"), "Point");
  EXPECT_EQ(tools[1].AttrText("HoverSize"), "6.000000");
  EXPECT_EQ(tools[2].AttrText("Type"), "Text");
  EXPECT_FALSE(tools[2].HasAttribute("NormalSize"));

  // Read back: style colours rounded to two decimals, visibility and the id kept, no point.
  const Point3 p{1, 2, 3};
  // The document was saved before this call, so the point exists in the first label only and must
  // not turn up in the one loaded below.
  label->SetPoints(1, &p);
  // Created for window 0, so the window id 2 checked further down can only have come from the XML.
  LabelInterface* back = canvas.manager.CreateLabel(1, 0);
  back->LoadXml(root);
  auto* b = static_cast<LabelBase*>(back);
  EXPECT_FLOAT_EQ(b->LineStyle().normalColor[0], 0.39f);
  EXPECT_FLOAT_EQ(b->LineStyle().normalColor[1], 0.78f);
  EXPECT_FLOAT_EQ(b->LineStyle().normalSize, 3.0f);
  EXPECT_FLOAT_EQ(b->PointStyle().hoverColor[2], 1.0f);
  EXPECT_FALSE(back->IsVisible());
  EXPECT_EQ(b->ShowProperty(), 5);
  EXPECT_EQ(back->GetCreateWindowId(), 2);
  EXPECT_NE(back->GetId(), 2000);  // 2000 is held by the first label
  // Starting at -1 shows that GetPoints itself wrote the zero.
  int n = -1;
  back->GetPoints(n);
  EXPECT_EQ(n, 0);
}

TEST(LabelXml, AttributesReadWithTheirDefaults) {
  struct Case {
    const char* xml;
    int createWnd;
    bool show;
    int showProperty;
  };
  // An empty attribute counts as a missing one and gives the default, while text that is not a
  // number gives 0. Numbers may have leading blanks and are read up to the first other character,
  // so '12abc' gives 12; a value too large for an int gives 0. 'yes' still shows the label, '0'
  // hides it.
  const Case cases[] = {
      {"<L/>", -1, true, 32767},
      {"<L CreateWndID='' IsShow='' ShowProperty=''/>", -1, true, 32767},
      {"<L CreateWndID='x' IsShow='yes' ShowProperty='12abc'/>", 0, true, 12},
      {"<L CreateWndID=' 4' IsShow='0' ShowProperty='-3'/>", 4, false, -3},
      {"<L IsShow='1' ShowProperty='99999999999'/>", -1, true, 0},
  };
  for (const Case& c : cases) {
    Canvas canvas;
    LabelInterface* label = canvas.manager.CreateLabel(1, 0);
    // Starts from the opposite visibility, so the check passes only if loading sets it, also when
    // IsShow is missing.
    label->SetVisible(!c.show);
    platform::XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(c.xml));
    label->LoadXml(doc.Root());
    EXPECT_EQ(label->GetCreateWindowId(), c.createWnd) << c.xml;
    EXPECT_EQ(label->IsVisible(), c.show) << c.xml;
    EXPECT_EQ(static_cast<LabelBase*>(label)->ShowProperty(), c.showProperty) << c.xml;
    EXPECT_GE(label->GetId(), 2000) << c.xml;
  }
}

TEST(LabelXml, ToolPropertiesSetTheNamedStyleOnly) {
  struct Case {
    const char* xml;
    // lineG is the green part of the line's normal colour and pointR the red part of the point's.
    float lineSize, lineG, pointSize, pointR, pointHoverSize;
  };
  // Untouched styles keep line size 1 and point sizes 2. A Point element without HoverSize does
  // not keep the hover size but sets it to 1, as the first row shows. A colour with two parts is
  // ignored, so green stays 1; with four parts the first three count.
  const Case cases[] = {
      {"<L><ToolProperty Type='Point' NormalSize='4' NormalColor='1,0,0'/></L>", 1, 1, 4, 1, 1},
      {"<L><ToolProperty Type='' NormalSize='4'/></L>", 1, 1, 2, 0, 2},
      {"<L><ToolProperty NormalSize='4'/></L>", 1, 1, 2, 0, 2},
      {"<L><ToolProperty Type='Text' NormalSize='4'/></L>", 1, 1, 2, 0, 2},
      {"<L><ToolProperty Type='Line' NormalColor='0.5,0.25'/></L>", 1, 1, 2, 0, 2},
      {"<L><ToolProperty Type='Line' NormalSize='x' NormalColor=' 0.5, 0.25 ,1,9'/></L>", 0, 0.25f,
       2, 0, 2},
      {"<L><Other Type='Point' NormalSize='4'/></L>", 1, 1, 2, 0, 2},
  };
  for (const Case& c : cases) {
    Canvas canvas;
    LabelInterface* label = canvas.manager.CreateLabel(1, 0);
    platform::XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(c.xml));
    label->LoadXml(doc.Root());
    const auto* b = static_cast<LabelBase*>(label);
    EXPECT_FLOAT_EQ(b->LineStyle().normalSize, c.lineSize) << c.xml;
    EXPECT_FLOAT_EQ(b->LineStyle().normalColor[1], c.lineG) << c.xml;
    EXPECT_FLOAT_EQ(b->PointStyle().normalSize, c.pointSize) << c.xml;
    EXPECT_FLOAT_EQ(b->PointStyle().normalColor[0], c.pointR) << c.xml;
    EXPECT_FLOAT_EQ(b->PointStyle().hoverSize, c.pointHoverSize) << c.xml;
  }
}

// Values that a decimal form or a float comparison could blur: negative zero, the smallest
// denormal, the largest float, infinity and a NaN with a payload.
GrowArray<Point3> AwkwardPoints() {
  GrowArray<Point3> points;
  points.Append({0.1f, -0.0f, std::numeric_limits<float>::denorm_min()});
  points.Append({std::numeric_limits<float>::max(), -1.5e-7f, 123456.789f});
  points.Append({std::numeric_limits<float>::infinity(), std::nanf("7"), -2.0f});
  return points;
}

TEST(LabelXml, PointBlocksRoundTripBitForBit) {
  const GrowArray<Point3> points = AwkwardPoints();
  platform::XmlDocument doc("Label");
  platform::XmlElement block = doc.Root().AppendChild("PointList");
  WriteXmlPointBlock(block, points);
  EXPECT_EQ(block.AttrText("Length"), "3");
  platform::XmlDocument back;
  // Goes through the serialised text, so the parser has to hand the payload back unchanged too.
  ASSERT_TRUE(back.LoadFromString(doc.SaveToString()));
  GrowArray<Point3> read;
  ASSERT_TRUE(ReadXmlPointBlock(back.Root().FirstChild("PointList"), read));
  ASSERT_EQ(read.count, 3);
  // Compares the 3 * 12 bytes, since a NaN is unequal to itself and -0.0f equals 0.0f, which would
  // make a float comparison both too strict and too lax.
  EXPECT_EQ(std::memcmp(read.data, points.data, 36), 0);
}

TEST(LabelXml, PointBlockPayloadIsLittleEndianFloatsForPython) {
  const GrowArray<Point3> points = AwkwardPoints();
  platform::XmlDocument doc("Label");
  platform::XmlElement block = doc.Root().AppendChild("PointList");
  WriteXmlPointBlock(block, points);
  vx::test::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  ASSERT_TRUE(doc.SaveToFile(dir / "label.xml"));
  // The first output line holds the nine words as hex, unpacked as integers so that the NaN's bits
  // are not passed through a float conversion. The second holds the first two floats. A failed
  // assert makes Python exit with a non-zero status.
  const std::string script =
      "import base64, struct, sys, xml.etree.ElementTree as E\n"
      "e = E.parse(sys.argv[1]).getroot().find('PointList')\n"
      "n = int(e.get('Length'))\n"
      "data = base64.b64decode(e.text)\n"
      "assert len(data) == n * 12, len(data)\n"
      "print(' '.join('%08x' % v for v in struct.unpack('<%dI' % (3 * n), data)))\n"
      "print(' '.join(repr(v) for v in struct.unpack('<%df' % (3 * n), data)[:2]))\n";
  {
    std::FILE* f = std::fopen((dir / "check.py").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  const std::string command = "python3 " + (dir / "check.py") + " " + (dir / "label.xml");
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[1024] = {};
  std::string output;
  while (std::fgets(line, sizeof(line), pipe)) output += line;
  // pclose waits for Python and returns its status, so a missing interpreter or a failed assert in
  // the script ends the test here, before the output is cut up.
  ASSERT_EQ(pclose(pipe), 0) << output;
  std::string expected;
  // Walks the three points as nine consecutive floats, which relies on Point3 being x, y and z
  // without padding.
  const float* floats = &points.data[0].x;
  for (int i = 0; i < 9; ++i) {
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%08x", std::bit_cast<std::uint32_t>(floats[i]));
    // Builds the same space-separated line as the script; it starts 3dcccccd 80000000 00000001 for
    // 0.1f, -0.0f and the smallest denormal.
    expected += (i ? " " : "") + std::string(hex);
  }
  EXPECT_EQ(output.substr(0, output.find('\n')), expected);
  // The first float read as a float32 by Python: 0.1f widened.
  EXPECT_EQ(output.substr(output.find('\n') + 1, 20), "0.10000000149011612 ");
}

// A count is believed only as far as the text carries the points: a block longer than its bytes
// is refused and the points stay.
TEST(LabelXml, PointBlockLengthIsBoundedAndCoveredByItsBytes) {
  const Point3 one[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  std::string text12, text36;
  EncodeBase64(text12, one, 12);
  EncodeBase64(text36, one, 36);
  struct Case {
    const char* length;
    std::string text;
    bool read;
    int count;
    // The x of the last point afterwards: 42 is the marker put in before the read, 1 and 7 come
    // from the first and third encoded points.
    float lastX;
  };
  // A point takes 12 bytes, so a length of 3 needs 36 and fails with the 12-byte text, while a
  // length of 1 takes just the first point of the longer one.
  const Case cases[] = {
      {"1000001", text36, false, 1, 42},  // refused: the points stay
      {"-2", text36, false, 1, 42},
      {"0", text36, false, 1, 42},
      {"", text36, false, 1, 42},
      {"1", text36, true, 1, 1},  // extra bytes unused
      {"3", text36, true, 3, 7},
      {"3", text12, false, 1, 42},
      {"2", "@@@not base64@@@", false, 1, 42},
      {"1000000", text12, false, 1, 42},
  };
  for (const Case& c : cases) {
    platform::XmlDocument doc("PointList");
    platform::XmlElement root = doc.Root();
    root.SetAttribute("Length", std::string(c.length));
    root.SetText(c.text);
    GrowArray<Point3> points;
    // The marker tells a refused read, which leaves it alone, from a successful one, which
    // replaces it rather than appending: length 1 ends with one point, not two.
    points.Append({42, 42, 42});
    EXPECT_EQ(ReadXmlPointBlock(root, points), c.read) << c.length;
    // Has to stop the test on a mismatch, because the next line uses the expected count as an
    // index.
    ASSERT_EQ(points.count, c.count) << c.length;
    EXPECT_EQ(points[c.count - 1].x, c.lastX) << c.length;
    if (c.read) {
      EXPECT_EQ(points[0].x, 1.0f);
    }
  }
}

TEST(LabelXml, EveryKindStandsBeingLoadedFinishedWithoutPoints) {
  for (int type : {1, 23, 36, 38}) {
    Canvas canvas;
    OrthoView* view = canvas.AddView(1, true);
    LabelInterface* label = canvas.manager.CreateLabel(type, 0);
    ASSERT_NE(label, nullptr) << type;
    platform::XmlDocument doc;
    // With no PointList element the label gets no points, and Finish then completes it without a
    // single press.
    ASSERT_TRUE(doc.LoadFromString("<Label CreateWndID='0' ShowProperty='32767'/>"));
    label->LoadXml(doc.Root());
    label->Finish();
    EXPECT_EQ(label->GetState(), 2);
    // Finishing an empty label must not remove it from the manager.
    EXPECT_EQ(canvas.manager.LabelCount(), 1);
    int n = -1;
    label->GetPoints(n);
    EXPECT_EQ(n, 0);
    // Every path that reads points meets the empty list.
    for (const platform::Point p : {platform::Point{10, 10}, platform::Point{200, 150}}) {
      // Hover, press, drag and release, then the right button and the wheel, so that the calls
      // arrive in the order of real gestures.
      canvas.manager.OnMouseMove(view, 0, p);
      canvas.manager.OnLButtonDown(view, 1, p);
      canvas.manager.OnMouseMove(view, 1, p);
      canvas.manager.OnLButtonUp(view, 0, p);
      canvas.manager.OnRButtonDown(view, 0, p);
      canvas.manager.OnRButtonUp(view, 0, p);
      canvas.manager.OnMouseWheel(view, 0, 120, p);
      EXPECT_EQ(canvas.manager.HitTestLabels(view, 0, p), 0);
    }
    canvas.manager.DrawAllGl(view);
    label->SavePoints();
    label->RestorePoints();
    // With no points even index 0 is out of range, which SetPoint reports as -1; CopyPoints asked
    // for two copies none and returns 0.
    EXPECT_EQ(label->SetPoint(0, {1, 1, 1}), -1);
    GrowArray<Point3> out;
    EXPECT_EQ(label->CopyPoints(2, out), 0);
    EXPECT_EQ(static_cast<LabelBase*>(label)->DragStep(view, {5, 5}), 0);
    EXPECT_TRUE(canvas.host.fills.empty());
    // The cast holds for kind 23 only, whose value text must stay empty when there is no point to
    // measure.
    if (type == 23) {
      EXPECT_EQ(static_cast<LabelPointValueMeasure*>(label)->LastValueText(), "");
    }
  }
}

}  // namespace
}  // namespace vx::tridex::test
