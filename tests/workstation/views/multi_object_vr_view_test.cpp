// The multi-object volume view without GL: the object list text and its reading back (3n fields
// exactly, so the posted text with its final separator does not round-trip), the notice that
// carries the view's index, selection and removal, the curve and pan operations on the selected
// object, the attributes following the host's list when an object goes, and the manager's
// multi-object command.
#include <gtest/gtest.h>

#include <string>

#include "tests/workstation/views/surface_fixture.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

struct MultiScene {
  MultiScene() {
    volume.size[0] = volume.size[1] = volume.size[2] = 8;
    f.host.AddCubeVolume(0, &volume, 100.0f);
    // A plain view first, so that the multi-object view's index (1) differs from its serial.
    f.Add<WindowBase>(0.0f, 0.0f, 0.5f, 1.0f);
    view = f.Add<WindowVrMulti>(0.5f, 0.0f, 0.5f, 1.0f);
    for (int i = 0; i < 5; ++i) f.host.objects->Append(std::make_unique<VolumeRenderObject>(i));
    // Small default curves of our own in place of the display parameters' preset.
    f.host.params.defaultOpacity.count = 0;
    f.host.params.defaultColor.count = 0;
    f.host.params.defaultOpacity.AddPoint(100.0f, 0.0f, 0.5f, 0.0f);
    f.host.params.defaultOpacity.AddPoint(900.0f, 0.8f, 0.5f, 0.0f);
    f.host.params.defaultColor.AddPoint(100.0f, 1.0f, 0.5f, 0.2f, 0.5f, 0.0f);
  }
  // The last object list text and its notice.
  std::string Post() {
    f.host.messages.clear();
    view->PostObjectList();
    return f.host.text;
  }
  VolumeData volume;
  SurfaceCanvas f{200, 100};
  WindowVrMulti* view = nullptr;
};

TEST(MultiObjectView, AttributeTextsNeedExactlyThreeFieldsPerObject) {
  struct Case {
    int n;
    const char* text;
    bool replaced;
  };
  const Case cases[] = {
      {2, "0,0.5,3|1,1.0,4", true},
      {3, "0,0.5,3|1,1.0,4", false},
      {2, "0,0.5,3|1,1.0,4|", false},  // the final separator makes a seventh, empty, field
      {2,
       "0/0.5\\3|1\xEF\xBC\x8C"
       "1.0,4",
       true},          // '/', '\' and the full-width comma
      {0, "", false},  // one empty field, not zero
      {-1, "", false},
  };
  for (const Case& c : cases) {
    MultiScene s;
    s.view->AddAttribute(2);
    const int result = s.view->SetObjectAttributes(c.n, c.text);
    EXPECT_EQ(result, c.replaced ? 1 : 0) << c.text;
    if (!c.replaced) {
      ASSERT_EQ(s.view->AttributeCount(), 1) << c.text;
      EXPECT_EQ(s.view->Attribute(0)->objectIndex, 2);
      continue;
    }
    ASSERT_EQ(s.view->AttributeCount(), 2) << c.text;
    EXPECT_FLOAT_EQ(s.view->Attribute(0)->weight, 0.5f);
    EXPECT_EQ(s.view->Attribute(0)->objectIndex, 3);
    EXPECT_FLOAT_EQ(s.view->Attribute(1)->weight, 1.0f);
    EXPECT_EQ(s.view->Attribute(1)->objectIndex, 4);
    for (int i = 0; i < 2; ++i) {
      const RenderObjAttribute& a = *s.view->Attribute(i);
      EXPECT_EQ(a.opacityInUse, 1);
      EXPECT_EQ(a.colorInUse, 1);
      EXPECT_EQ(a.opacity.count, 2);
      EXPECT_FLOAT_EQ(a.opacity.points[1].y, 0.8f);
      EXPECT_EQ(a.color.count, 1);
    }
  }
}

TEST(MultiObjectView, ThePostedTextDoesNotRoundTripButWithoutItsLastSeparatorItDoes) {
  MultiScene s;
  s.view->AddAttribute(1)->weight = 0.25f;
  s.view->AddAttribute(3);
  s.view->Attribute(0)->AddColorPoint(5.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.0f);
  const std::string text = s.Post();
  EXPECT_EQ(text, "0,0.250,1|1,1.000,3|");
  // Handed back unchanged: 3n + 1 fields, nothing changes (the own curve stays).
  EXPECT_EQ(s.view->SetObjectAttributes(2, text), 0);
  EXPECT_EQ(s.view->Attribute(0)->color.count, 1);
  EXPECT_FLOAT_EQ(s.view->Attribute(0)->color.points[0].x, 5.0f);
  // Without the final '|': the same opacities and objects, with the default curves.
  EXPECT_EQ(s.view->SetObjectAttributes(2, text.substr(0, text.size() - 1)), 1);
  ASSERT_EQ(s.view->AttributeCount(), 2);
  EXPECT_FLOAT_EQ(s.view->Attribute(0)->weight, 0.25f);
  EXPECT_EQ(s.view->Attribute(0)->objectIndex, 1);
  EXPECT_EQ(s.view->Attribute(1)->objectIndex, 3);
  EXPECT_FLOAT_EQ(s.view->Attribute(0)->color.points[0].x, 100.0f);
  EXPECT_EQ(s.Post(), text);
}

TEST(MultiObjectView, TheObjectListNoticeCarriesTheViewsIndex) {
  MultiScene s;
  ASSERT_NE(s.view->SerialNumber(), 1);
  EXPECT_EQ(s.Post(), "");
  std::vector<Message> notices = s.f.host.MessagesOf(WM_OBJECT_LIST);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].w, 1);  // GetId: the index in the manager's list
  EXPECT_EQ(notices[0].l, 0);
  s.view->AddAttribute(0);
  s.view->AddAttribute(4);
  s.view->AddAttribute(2);
  EXPECT_EQ(s.Post(), "0,1.000,0|1,1.000,4|2,1.000,2|");
  notices = s.f.host.MessagesOf(WM_OBJECT_LIST);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].w, 1);
  EXPECT_EQ(notices[0].l, 3);
  // The manager posts the list when the view becomes active.
  s.f.host.messages.clear();
  s.f.manager.Activate(1);
  EXPECT_EQ(s.f.host.MessagesOf(WM_OBJECT_LIST).size(), 1u);
}

TEST(MultiObjectView, SelectionSurvivesRemovalsBeforeItAndEndsWithItsOwn) {
  MultiScene s;
  for (int i = 0; i < 4; ++i) s.view->AddAttribute(i);
  EXPECT_EQ(s.view->SelectObjectIndex(4), 0);  // the count itself is outside
  EXPECT_EQ(s.view->SelectedAttribute(), -1);
  EXPECT_EQ(s.view->SelectObjectIndex(2), 1);
  RenderObjAttribute* chosen = s.view->Attribute(2);
  s.view->RemoveObject(0);  // before it: the same attribute stays selected
  EXPECT_EQ(s.view->SelectedAttribute(), 1);
  EXPECT_EQ(s.view->Attribute(1), chosen);
  s.view->RemoveObject(2);  // after it
  EXPECT_EQ(s.view->Attribute(s.view->SelectedAttribute()), chosen);
  s.view->RemoveObject(7);  // outside: nothing
  EXPECT_EQ(s.view->AttributeCount(), 2);
  s.view->RemoveObject(1);  // the selected one
  EXPECT_EQ(s.view->SelectedAttribute(), -1);
  EXPECT_EQ(s.view->AttributeCount(), 1);
  EXPECT_EQ(s.view->SelectObjectIndex(-1), 1);
}

TEST(MultiObjectView, CurveEditsWithASelectionChangeOnlyThatObject) {
  MultiScene s;
  s.view->AddAttribute(0);
  s.view->AddAttribute(1);
  s.view->WindowVR::AddColorPoint(10.0f, 0.1f, 0.2f, 0.3f, 0.5f, 0.0f);
  s.f.host.lines.clear();
  s.view->PostColorPoints();
  const std::vector<TextLine> before = s.f.host.lines;
  const std::string listBefore = s.Post();

  s.view->SelectObjectIndex(1);
  s.view->ClearDirty();
  s.view->AddColorPoint(700.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f);
  s.view->AddOpacityPoint(700.0f, 0.6f, 0.5f, 0.0f);
  EXPECT_EQ(s.view->Attribute(1)->color.count, 1);
  EXPECT_EQ(s.view->Attribute(1)->colorInUse, 1);
  EXPECT_EQ(s.view->Attribute(1)->opacity.count, 1);
  EXPECT_EQ(s.view->Attribute(0)->color.count, 0);
  EXPECT_EQ(s.view->GetColorFunction()->count, 1);
  EXPECT_FLOAT_EQ(s.view->GetColorFunction()->points[0].x, 10.0f);
  EXPECT_EQ(s.view->IsDirty(), 0);  // the host renders after the command, not the view
  s.f.host.lines.clear();
  s.view->PostColorPoints();
  EXPECT_EQ(s.f.host.lines, before);
  EXPECT_EQ(s.Post(), listBefore);

  s.view->ClearColorPoints();
  EXPECT_EQ(s.view->Attribute(1)->color.count, 0);
  EXPECT_EQ(s.view->Attribute(1)->colorInUse, 0);
  EXPECT_EQ(s.view->GetColorFunction()->count, 1);
  // New attributes keep the selection, which now lies outside the list: nothing anywhere.
  ASSERT_EQ(s.view->SetObjectAttributes(1, "0,1,0"), 1);
  EXPECT_EQ(s.view->SelectedAttribute(), 1);
  const int defaultPoints = s.view->Attribute(0)->color.count;
  s.view->AddColorPoint(1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f);
  s.view->ClearOpacityPoints();
  EXPECT_EQ(s.view->Attribute(0)->color.count, defaultPoints);
  EXPECT_EQ(s.view->Attribute(0)->opacityInUse, 1);
  EXPECT_EQ(s.view->GetColorFunction()->count, 1);
}

TEST(MultiObjectView, ShiftingASelectedObjectFirstGivesItTheDefaultCurves) {
  MultiScene s;
  s.view->AddAttribute(0);
  s.view->SelectObjectIndex(0);
  s.view->ShiftTransferFunctions(40.0f);
  const RenderObjAttribute& a = *s.view->Attribute(0);
  ASSERT_EQ(a.opacity.count, 2);
  EXPECT_FLOAT_EQ(a.opacity.points[0].x, 120.0f);
  EXPECT_FLOAT_EQ(a.opacity.points[1].x, 920.0f);
  EXPECT_FLOAT_EQ(a.color.points[0].x, 120.0f);
  EXPECT_EQ(s.view->GetOpacityFunction()->count, 0);  // the view's own curve is untouched
}

TEST(MultiObjectView, APanWithASelectionMovesThatObjectFromItsSavedPlace) {
  MultiScene s;
  s.view->AddAttribute(0);
  s.view->AddAttribute(1);
  s.view->Attribute(0)->objectMatrix[12] = 0.3f;
  s.view->SaveMatrices();
  EXPECT_FLOAT_EQ(s.view->Attribute(0)->savedObjectMatrix[12], 0.3f);
  s.view->SelectObjectIndex(0);
  const float canvas0 = s.view->CanvasMatrix()[12];
  s.view->OnRButtonDown(2, {150, 50});   // saves every matrix; press point
  ASSERT_EQ(s.view->GetOperation(), 4);  // right alone turns in the volume view; pan directly
  s.view->PanByDrag({170, 40});
  // 20 pixels right of 100, 10 up of 100: dx 0.2, dy 0.1 on top of the saved place.
  EXPECT_NEAR(s.view->Attribute(0)->objectMatrix[12], 0.5f, 1e-6f);
  EXPECT_NEAR(s.view->Attribute(0)->objectMatrix[13], 0.1f, 1e-6f);
  s.view->PanByDrag({160, 50});  // from the saved place again, not from the last step
  EXPECT_NEAR(s.view->Attribute(0)->objectMatrix[12], 0.4f, 1e-6f);
  EXPECT_NEAR(s.view->Attribute(0)->objectMatrix[13], 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(s.view->Attribute(1)->objectMatrix[12], 0.0f);
  EXPECT_FLOAT_EQ(s.view->CanvasMatrix()[12], canvas0);
}

TEST(MultiObjectView, AttributesFollowTheHostsListWhenAnObjectGoes) {
  MultiScene s;
  s.view->SetRenderObjects(nullptr, 0);
  ASSERT_EQ(s.view->AttributeCount(), 5);
  s.view->SelectObjectIndex(3);  // shows object 3
  // The host removes object 1: views drop it first, then the list closes the gap.
  s.f.manager.DropRenderObjectAll(1);
  s.f.host.objects->Remove(s.f.host.objects->At(1));
  ASSERT_EQ(s.view->AttributeCount(), 4);
  for (int i = 0; i < 4; ++i) {
    const RenderObjAttribute& a = *s.view->Attribute(i);
    // Every attribute still names the object it showed (their bits are 0, 2, 3, 4).
    const int bits[4] = {0, 2, 3, 4};
    ASSERT_NE(s.f.host.objects->At(a.objectIndex), nullptr);
    EXPECT_EQ(s.f.host.objects->At(a.objectIndex)->GetBit(), bits[i]);
  }
  EXPECT_EQ(s.view->SelectedAttribute(), 2);
  EXPECT_EQ(s.f.host.objects->At(s.view->Attribute(2)->objectIndex)->GetBit(), 3);
  // A listed subset; indices without an object are left out.
  const int some[3] = {2, 9, 0};
  s.view->SetRenderObjects(some, 3);
  ASSERT_EQ(s.view->AttributeCount(), 2);
  EXPECT_EQ(s.view->Attribute(0)->objectIndex, 2);
  EXPECT_EQ(s.view->Attribute(1)->objectIndex, 0);
}

TEST(MultiObjectView, TheManagersCommandSelectsRemovesHidesAndRefreshes) {
  MultiScene s;
  s.view->SetRenderObjects(nullptr, 0);
  WindowManager& m = s.f.manager;
  m.VrMultiCommand(1, 1, 2, "");
  EXPECT_EQ(s.view->SelectedAttribute(), 2);
  m.VrMultiCommand(1, 4, 3, "");
  EXPECT_EQ(s.view->Attribute(3)->visible, 0);
  m.VrMultiCommand(1, 3, 3, "");
  EXPECT_EQ(s.view->Attribute(3)->visible, 1);
  m.VrMultiCommand(1, 2, 0, "");
  EXPECT_EQ(s.view->AttributeCount(), 4);
  EXPECT_EQ(s.view->SelectedAttribute(), 1);
  m.VrMultiCommand(1, 5, 0, "");
  EXPECT_EQ(s.view->AttributeCount(), 5);
  EXPECT_EQ(s.view->SelectedAttribute(), 1);  // the selection survives the refresh
  m.VrMultiCommand(0, 1, 0, "");              // not a multi-object view: nothing
  EXPECT_EQ(s.view->SelectedAttribute(), 1);
  EXPECT_FALSE(s.view->HasTransferFunction());
  EXPECT_EQ(s.view->GetType(), 64);
  std::string name;
  s.view->GetViewName(name);
  EXPECT_EQ(name, "Multi-VR");
}

}  // namespace
}  // namespace vx::tridex::test
